// SPDX-License-Identifier: MIT
// Programs of the Debian 13 test tree (tools/trixie-tree) run on this
// machine's kernel, in a mount namespace of their own rooted in the tree:
// this machine's /tmp (where the private homes, runtime folders, session
// buses and X11 sockets are, so that programs on either side meet), /dev,
// /proc (process ids are the same on both sides) and /sys are mounted into
// it, as are this clone and its build folder (read-only, at their own
// paths), and the network is shared. A desktop test runs there when its
// environment has TKV_DESKTOP=trixie (ctest sets it on the Debian 13 tests).
//
//   trixie.wanted()                       // TKV_DESKTOP=trixie
//   trixie.tree()                         // the tree's folder
//   trixie.spawn(['/usr/bin/kwin_wayland', ...], { env, stdio })
//   trixie.spawn(argv, { overlay: dir })  // changes to the tree go to dir, not to it
//   const c = trixie.copy(dir); trixie.spawn(argv, { root: c.root }); c.remove();
//   const bus = await trixie.sessionBus(folder);  // the tree's dbus-daemon; bus.address, bus.stop()
//
// The process spawned is the program itself (unshare, sh and chroot exec
// into it), so signals reach it directly.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..');
const BUILD = path.resolve(process.env.TKV_BUILD_DIR || path.join(REPO, 'build'));
const SCRIPT = path.join(REPO, 'tools', 'trixie-tree');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const wanted = () => process.env.TKV_DESKTOP === 'trixie';

let treePath = null;
function tree() {
  if (treePath === null) treePath = execFileSync(SCRIPT, ['path'], { encoding: 'utf8' }).trim();
  return treePath;
}

const available = () => fs.existsSync(path.join(tree(), '.tkv-stamp'));

// Mounts what the tree shares with this machine, over the tree itself or an
// overlay of it, and runs "$@" there with the tree's PATH.
// The folders given after the overlay's (a count, then each) are mounted at
// their own paths, read-only.
const ENTER = `set -e
root=$1; overlay=$2; shift 2
if [ -n "$overlay" ]; then
  mkdir -p "$overlay/upper" "$overlay/work" "$overlay/root"
  mount -t overlay overlay -o "lowerdir=$root,upperdir=$overlay/upper,workdir=$overlay/work" "$overlay/root"
  root=$overlay/root
fi
mount --rbind /tmp "$root/tmp"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
[ -z "$overlay" ] || mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
n=$1; shift
while [ "$n" -gt 0 ]; do
  mkdir -p "$root$1"
  mount --bind "$1" "$root$1"
  mount -o remount,bind,ro "$root$1"
  n=$((n - 1)); shift
done
exec chroot "$root" /usr/bin/env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"`;

// This clone and its build, where the programs under test are: the
// compositor checks the files of its clients' executables.
const SHARED = [...new Set([REPO, BUILD])];

// `root`: another tree to run in (a copy() of this one).
function spawnIn(argv, { env = {}, stdio = 'ignore', overlay = '', root = tree() } = {}) {
  const args = [root, overlay, String(SHARED.length), ...SHARED, ...argv];
  return spawn('unshare', ['--mount', '--propagation', 'private', 'sh', '-c', ENTER, 'sh', ...args], { env, stdio });
}

// The tree as a copy that many programs can share and change (an overlay
// mounted at `folder`/root, its changes in `folder`): pass its root to
// spawn(); remove() unmounts it.
function copy(folder) {
  const root = path.join(folder, 'root');
  for (const d of ['upper', 'work', 'root']) fs.mkdirSync(path.join(folder, d), { recursive: true });
  const options = `lowerdir=${tree()},upperdir=${path.join(folder, 'upper')},workdir=${path.join(folder, 'work')}`;
  execFileSync('mount', ['-t', 'overlay', 'overlay', '-o', options, root]);
  return {
    root,
    remove: () => execFileSync('umount', ['--lazy', root]),
  };
}

// A session bus of the tree's own dbus-daemon, at `folder`/bus: the services
// it starts on demand are the tree's.
async function sessionBus(folder) {
  const socket = path.join(folder, 'bus');
  const proc = spawnIn(['dbus-daemon', '--session', '--nofork', `--address=unix:path=${socket}`]);
  for (let i = 0; i < 100 && !fs.existsSync(socket); i++) {
    if (proc.exitCode !== null) break;
    await sleep(50);
  }
  if (!fs.existsSync(socket)) throw new Error("the tree's dbus-daemon did not start");
  return {
    address: `unix:path=${socket}`,
    async stop() {
      if (proc.exitCode !== null) return;
      const exited = new Promise((r) => proc.on('exit', r));
      proc.kill('SIGTERM');
      await exited;
    },
  };
}

module.exports = { wanted, tree, available, spawn: spawnIn, copy, sessionBus };
