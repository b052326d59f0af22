// SPDX-License-Identifier: MIT
// The extension on GNOME Shell 43 and 44. Those load an extension through
// GJS's legacy importer as `extension.imports.extension`, and the importer
// looks for that name in the folder's __init__.js before it reads
// extension.js: this file answers there, so extension.js stays the ES
// module that GNOME 45 and later load, and one folder (one uuid, one
// `gnome-extensions enable`) serves both. The work is done in core.mjs,
// which GJS imports here as a module too.
'use strict';

const { Gio, GLib, Meta } = imports.gi;

class LegacyEntry {
  constructor(extension) {
    this._executable = extension.metadata['tickvane-executable'];
    this._core = import(extension.dir.get_child('core.mjs').get_uri());
    this._service = null;
    this._enabled = false;
  }

  enable() {
    this._enabled = true;
    this._core
      .then(({ WindowService }) => {
        if (!this._enabled || this._service) return;
        this._service = new WindowService({ Gio, GLib, Meta, shell: global, executable: this._executable });
        this._service.enable();
      })
      .catch((e) => logError(e, 'Tickvane window list'));
  }

  disable() {
    this._enabled = false;
    this._service?.disable();
    this._service = null;
  }
}

// What the Shell takes as the extension's module; it calls init() once.
// eslint-disable-next-line no-unused-vars
var extension = {
  init: (ext) => new LegacyEntry(ext),
};
