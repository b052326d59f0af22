// SPDX-License-Identifier: MIT
// The extension on GNOME Shell 45 and later, which load it as an ES module.
// The work is done in core.mjs, shared with GNOME 43 and 44 (__init__.js).
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';

import { WindowService } from './core.mjs';

export default class TickvaneWindows extends Extension {
  enable() {
    this._service = new WindowService({
      Gio,
      GLib,
      Meta,
      shell: global,
      executable: this.metadata['tickvane-executable'],
    });
    this._service.enable();
  }

  disable() {
    this._service?.disable();
    this._service = null;
  }
}
