// SPDX-License-Identifier: MIT
// The deciding rules of the live controls window, as pure functions; the
// page (settings.js) only reads the DOM, the store and the host around them.
//
//   targetOf(search)                 instance id from "?target=", else "main"
//   checkedIndex(values, stored)     which choice shows as checked, -1 for none
//   contextText(registry, target)    "Timer n of m", or "" when not registered
//   withField(record, field, value)  copy of the record with one field changed
//   openTimeToStore(fieldValue)      what an edit of the open-time field stores
//   sessionRows(mode)                which rows a trading session shows
//   zoneName(resolve)                the system's time zone name, else "Local"
//   zoneChoices(zones, system, stored)  [{value, label}] of the market zone list
//   zoneCity(zone)                   "New York" for "America/New_York"
//   openLabel(zone)                  the open-time row's label in that zone
//   alignHint(zone[, zones[, mode]]) the time zone field's hint
//   pauseLabel(paused)               "Pause" / "Resume"
//   liveCommand(target, action[, value])  payload of "tkv-cmd"
//   radioKeyTarget(key, index, count)     where an arrow key moves in a radio group
'use strict';

var TKVControls = (() => {
  const MANAGER_ID = 'main';
  const DEFAULT_OPEN = '08:30';
  // Minutes, as stored: 2 hours, 4 hours and a day are 120, 240 and 1440.
  const TIMEFRAMES = Object.freeze([1, 2, 3, 4, 5, 10, 15, 20, 30, 60, 120, 240, 1440]);
  const SYMBOLS = Object.freeze(['ES', 'NQ', 'EURUSD', 'BTC']);
  const SESSIONS = Object.freeze(['midnight', 'session', 'extended']);
  const FORMS = Object.freeze(['tile', 'bar', 'pill']);

  function targetOf(search) {
    try {
      const target = new URLSearchParams(search || '').get('target');
      if (target) return target;
    } catch (e) {
      // An unreadable address edits the manager.
    }
    return MANAGER_ID;
  }

  // Choices are compared by type-aware equality, except that a stored number
  // held as text ("15") counts as that number: the widget counts it so too.
  function checkedIndex(values, stored) {
    return values.findIndex((v) => {
      if (typeof v === 'number') {
        if (typeof stored === 'number') return stored === v;
        return typeof stored === 'string' && stored.trim() !== '' && Number(stored) === v;
      }
      return v === stored;
    });
  }

  function contextText(registry, target) {
    const list = Array.isArray(registry) ? registry : [];
    const at = list.indexOf(target);
    return at < 0 ? '' : `Timer ${at + 1} of ${list.length}`;
  }

  function withField(record, field, value) {
    return Object.assign({}, record, { [field]: value });
  }

  // An emptied field stores the default open; the field itself stays empty.
  function openTimeToStore(fieldValue) {
    return typeof fieldValue === 'string' && fieldValue !== '' ? fieldValue : DEFAULT_OPEN;
  }

  // The market zone applies to every alignment: 24/7 candles close on its
  // midnight (crypto on UTC).
  function sessionRows(mode) {
    return {
      openRow: mode === 'session',
      extHint: mode === 'extended',
      zoneRow: true,
    };
  }

  // A zone's city as people name it: the list's own name, else the last
  // part of the IANA name.
  function zoneCity(zone, zones = []) {
    const known = zones.find((z) => z.zone === zone);
    if (known) return known.city;
    const last = String(zone).split('/').pop();
    return last.replace(/_/g, ' ');
  }

  // "Local" first (value ""), then the exchanges' zones, then the system's
  // own zone by name (to pin it while travelling) and a stored zone that is
  // none of these, so that the list always shows what is stored.
  function zoneChoices(zones, system, stored) {
    const local = system && system !== 'Local' ? `Local (${system})` : 'Local';
    const out = [{ value: '', label: local }];
    for (const z of zones) out.push({ value: z.zone, label: z.city });
    for (const extra of [system, stored]) {
      if (typeof extra !== 'string' || extra === '' || extra === 'Local') continue;
      if (out.some((c) => c.value === extra)) continue;
      out.push({ value: extra, label: zoneCity(extra, zones) });
    }
    return out;
  }

  function openLabel(zone, zones = []) {
    return zone ? `Market open (${zoneCity(zone, zones)})` : 'Market open (local)';
  }

  function alignHint(zone, zones = [], mode = 'session') {
    const sessions = mode === 'session' || mode === 'extended';
    const to = sessions ? 'market open' : 'midnight';
    if (!zone) return `Intervals align to ${to} in your local time — no manual offset.`;
    const clock = zone === 'UTC' ? 'UTC' : `${zoneCity(zone, zones)} time`;
    return `Intervals align to ${to} in ${clock}; close times show in your local time.`;
  }

  // `resolve` returns the resolved options of the page's date formatting.
  function zoneName(resolve) {
    try {
      const zone = resolve().timeZone;
      if (typeof zone === 'string' && zone !== '') return zone;
    } catch (e) {
      // No formatting facility, or it failed: fall through.
    }
    return 'Local';
  }

  function pauseLabel(paused) {
    return paused ? 'Resume' : 'Pause';
  }

  function liveCommand(target, action, value) {
    const payload = { target, action };
    if (value !== undefined) payload.value = value;
    return payload;
  }

  // Arrow keys move through a radio group and wrap around; Home and End go
  // to its ends. From no checked choice (index -1) the first step forward
  // lands on the first choice and one back on the last. null: not our key.
  function radioKeyTarget(key, index, count) {
    if (count <= 0) return null;
    switch (key) {
      case 'ArrowRight':
      case 'ArrowDown':
        return index < 0 ? 0 : (index + 1) % count;
      case 'ArrowLeft':
      case 'ArrowUp':
        return index < 0 ? count - 1 : (index - 1 + count) % count;
      case 'Home':
        return 0;
      case 'End':
        return count - 1;
      default:
        return null;
    }
  }

  return Object.freeze({
    MANAGER_ID,
    DEFAULT_OPEN,
    TIMEFRAMES,
    SYMBOLS,
    SESSIONS,
    FORMS,
    targetOf,
    checkedIndex,
    contextText,
    withField,
    openTimeToStore,
    sessionRows,
    zoneName,
    zoneChoices,
    zoneCity,
    openLabel,
    alignHint,
    pauseLabel,
    liveCommand,
    radioKeyTarget,
  });
})();

if (typeof module !== 'undefined') module.exports = TKVControls;
