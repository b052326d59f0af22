// SPDX-License-Identifier: MIT
// What a process tree costs, read from /proc: its members, their CPU time
// and their proportional memory.
//
//   const pids = procstat.tree(rootPid);        // root and every descendant
//   const ticks = procstat.cpuTicks(pids);      // utime + stime, in USER_HZ ticks
//   const byName = procstat.cpuTicksByName(pids); // Map: command name -> ticks
//   const { pssMiB, rssMiB, privateMiB, anonMiB } = procstat.memory(pids);
//   // private: pages no other process maps; anon: memory not backed by a file
//   const f = procstat.statFields(pid);         // fields after the name: f[0] state, f[1] ppid, ...
'use strict';

const fs = require('node:fs');

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

// The command name and the fields after it; the name may itself hold
// spaces and ')'.
function readStat(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const end = stat.lastIndexOf(')');
  return { name: stat.slice(stat.indexOf('(') + 1, end), fields: stat.slice(end + 2).split(' ') };
}

function statFields(pid) {
  return readStat(pid).fields;
}

function tree(root) {
  const children = new Map();
  for (const e of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const ppid = Number(statFields(e)[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(e));
    } catch {
      // gone
    }
  }
  const out = [];
  const walk = (pid) => {
    out.push(pid);
    for (const c of children.get(pid) || []) walk(c);
  };
  walk(root);
  return out;
}

function cpuTicks(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const f = statFields(pid);
      sum += Number(f[11]) + Number(f[12]);
    } catch {
      // gone
    }
  }
  return sum;
}

function cpuTicksByName(pids) {
  const out = new Map();
  for (const pid of pids) {
    try {
      const { name, fields: f } = readStat(pid);
      out.set(name, (out.get(name) || 0) + Number(f[11]) + Number(f[12]));
    } catch {
      // gone
    }
  }
  return out;
}

function memory(pids) {
  let pss = 0;
  let rss = 0;
  let own = 0;
  let anon = 0;
  for (const pid of pids) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
      own += Number(/^Private_Clean:\s+(\d+)/m.exec(text)[1]) + Number(/^Private_Dirty:\s+(\d+)/m.exec(text)[1]);
      anon += Number(/^Anonymous:\s+(\d+)/m.exec(text)[1]);
    } catch {
      // gone, or not ours to read
    }
  }
  return { pssMiB: pss / 1024, rssMiB: rss / 1024, privateMiB: own / 1024, anonMiB: anon / 1024 };
}

// The process's name as the kernel keeps it (15 characters at most), or '?'
// once it is gone.
function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// The machine's load averages over 1, 5 and 15 minutes, as text.
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

module.exports = { TICKS_PER_SECOND, statFields, tree, cpuTicks, cpuTicksByName, memory, processName, loadAverage };
