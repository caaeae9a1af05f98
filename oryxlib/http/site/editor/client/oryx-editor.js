// The template editor page's script. The page (index.html, rendered by the
// site) hands over its data in __ORYX_EDITOR_DATA: the template's path and
// text, the quick-SQL file, the preview URL and the editor routes. Edits of
// the template go to "sync" (the site keeps them as unsaved work) and the
// preview frame, which renders that unsaved text, is reloaded; "save"
// writes the template or quick-SQL file; "stat" is polled to leave the
// editor once edit mode is switched off.
(function () {
  'use strict';

  var data = {};
  try {
    data = JSON.parse(window.__ORYX_EDITOR_DATA || '{}');
  } catch (e) {
    data = {};
  }

  function byId(id) { return document.getElementById(id); }
  var texts = { tpl: byId('oryx-tpl'), qsql: byId('oryx-qsql') };
  var frame = byId('oryx-preview');
  var state = byId('oryx-state');
  var pane = 'tpl';

  texts.tpl.value = data.editor_text != null ? data.editor_text : texts.tpl.value;
  texts.qsql.value = data.qsql_content != null ? data.qsql_content : '';

  // ---- Form bodies in the page charset ------------------------------------
  // The site reads form fields in its own charset; a browser encodes only
  // UTF-8 itself, so other charsets are encoded from a table that the
  // charset's decoder gives (two-byte sequences).
  var charset = String(data.encoding || 'utf-8');
  var isUtf8 = /^utf-?8$/i.test(charset);
  var legacyTable = null;

  function buildLegacyTable() {
    legacyTable = {};
    var decoder;
    try {
      decoder = new TextDecoder(charset, { fatal: true });
    } catch (e) {
      return;
    }
    var pair = new Uint8Array(2);
    for (var lead = 0x81; lead <= 0xfe; lead++) {
      for (var trail = 0x40; trail <= 0xfe; trail++) {
        if (trail === 0x7f) continue;
        pair[0] = lead;
        pair[1] = trail;
        var ch;
        try {
          ch = decoder.decode(pair);
        } catch (e) {
          continue;
        }
        if (ch.length >= 1 && legacyTable[ch] === undefined) legacyTable[ch] = [lead, trail];
      }
    }
  }

  function hex(b) { return (b < 16 ? '%0' : '%') + b.toString(16).toUpperCase(); }

  function encodeField(text) {
    text = String(text);
    if (isUtf8) return encodeURIComponent(text);
    var out = '';
    for (var i = 0; i < text.length; i++) {
      var code = text.codePointAt(i);
      var ch = String.fromCodePoint(code);
      if (code > 0xffff) i++;
      if (code < 0x80) {
        out += encodeURIComponent(ch);
        continue;
      }
      if (legacyTable === null) buildLegacyTable();
      var bytes = legacyTable[ch];
      out += bytes ? hex(bytes[0]) + hex(bytes[1]) : '%3F';
    }
    return out;
  }

  function post(url, fields) {
    var body = Object.keys(fields).map(function (k) {
      return encodeURIComponent(k) + '=' + encodeField(fields[k]);
    }).join('&');
    return fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: body
    }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    });
  }

  function show(text, failed) {
    state.textContent = text;
    state.className = 'oryx-state' + (failed ? ' oryx-failed' : '');
  }

  // ---- Preview --------------------------------------------------------------
  // Only a URL of this page's own origin is loaded into the frame.
  function previewUrl() {
    try {
      var u = new URL(String(data.url || ''), location.href);
      if (u.origin === location.origin) return u.pathname + u.search + u.hash;
    } catch (e) { /* falls through */ }
    return location.pathname + (location.search ? location.search + '&' : '?') + '__EDITOR_PREVIEW=true';
  }
  var preview = previewUrl();

  function reloadPreview() {
    try {
      frame.contentWindow.location.replace(preview);
    } catch (e) {
      frame.src = preview;
    }
  }
  frame.src = preview;

  // ---- Cursor -------------------------------------------------------------------
  function cursorOf(area) {
    var before = area.value.slice(0, area.selectionStart);
    var lines = before.split('\n');
    return { row: lines.length - 1, column: lines[lines.length - 1].length };
  }

  function placeCursor(area, row, column) {
    var lines = area.value.split('\n');
    var offset = 0;
    for (var i = 0; i < row && i < lines.length - 1; i++) offset += lines[i].length + 1;
    offset += Math.min(column, (lines[Math.min(row, lines.length - 1)] || '').length);
    area.setSelectionRange(offset, offset);
  }

  // ---- Sync and save ------------------------------------------------------------
  var syncTimer = null;
  var syncing = false;
  var syncAgain = false;

  function sync() {
    syncTimer = null;
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    var c = cursorOf(texts.tpl);
    post(data.func_sync, {
      file: data.file, encoding: charset, tpl: texts.tpl.value, row: c.row, column: c.column
    }).then(function (j) {
      if (j && j.result) {
        reloadPreview();
      } else {
        show('同步失败', true);
      }
    }).catch(function () {
      show('同步失败', true);
    }).then(function () {
      syncing = false;
      if (syncAgain) {
        syncAgain = false;
        sync();
      }
    });
  }

  function scheduleSync() {
    if (syncTimer !== null) clearTimeout(syncTimer);
    syncTimer = setTimeout(sync, 250);
  }

  function save() {
    var file = pane === 'tpl' ? data.file : data.qsql_file;
    show('正在保存…', false);
    post(data.func_save, { file: file, encoding: charset, tpl: texts[pane].value }).then(function (j) {
      show(j && j.result ? '已保存' : '保存失败', !(j && j.result));
    }).catch(function () {
      show('保存失败', true);
    });
  }

  texts.tpl.addEventListener('input', scheduleSync);
  texts.tpl.addEventListener('click', scheduleSync);
  byId('oryx-save').addEventListener('click', save);
  document.addEventListener('keydown', function (e) {
    if ((e.ctrlKey || e.metaKey) && (e.key === 's' || e.key === 'S')) {
      e.preventDefault();
      save();
    }
  });

  // ---- Panes ----------------------------------------------------------------------
  Array.prototype.forEach.call(document.querySelectorAll('.oryx-tab'), function (tab) {
    tab.addEventListener('click', function () {
      pane = tab.getAttribute('data-pane');
      Array.prototype.forEach.call(document.querySelectorAll('.oryx-tab'), function (t) {
        t.classList.toggle('oryx-active', t === tab);
      });
      texts.tpl.hidden = pane !== 'tpl';
      texts.qsql.hidden = pane !== 'qsql';
      texts[pane].focus();
    });
  });

  // ---- Tags -----------------------------------------------------------------------
  function insertText(text) {
    var area = texts[pane];
    var start = area.selectionStart;
    var end = area.selectionEnd;
    area.value = area.value.slice(0, start) + text + area.value.slice(end);
    area.setSelectionRange(start + text.length, start + text.length);
    area.focus();
    if (pane === 'tpl') scheduleSync();
  }

  function addTag(group, label, text) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = 'oryx-tag';
    b.textContent = label;
    b.title = text;
    b.setAttribute('data-tag', text);
    group.appendChild(b);
  }

  byId('oryx-tags').addEventListener('click', function (e) {
    var t = e.target.closest('.oryx-tag');
    if (t) insertText(t.getAttribute('data-tag'));
  });

  (data.tpl_files || []).forEach(function (f) {
    addTag(byId('oryx-files'), f, '{{>' + f + '}}');
  });
  try {
    var models = JSON.parse(data.object_mapping_str || '{}') || {};
    Object.keys(models).forEach(function (m) {
      (models[m] || []).forEach(function (field) {
        addTag(byId('oryx-models'), m + '.' + field, '{{' + field + '}}');
      });
    });
  } catch (e) { /* no models */ }

  // ---- Fields of a query ------------------------------------------------------------
  byId('oryx-modal').addEventListener('submit', function (e) {
    e.preventDefault();
    var out = byId('oryx-modal-out');
    out.textContent = '';
    post(data.func_create_modal, { sql: byId('oryx-sql').value, server: data.server, encoding: charset })
      .then(function (j) {
        if (j && j.result) {
          (j.datas || []).forEach(function (name) { addTag(out, name, '{{' + name + '}}'); });
        } else {
          out.textContent = (j && j.message) || '';
        }
      }).catch(function (err) {
        out.textContent = String(err);
      });
  });
  byId('oryx-modal-out').addEventListener('click', function (e) {
    var t = e.target.closest('.oryx-tag');
    if (t) insertText(t.getAttribute('data-tag'));
  });

  // ---- Edit mode and view refresh ------------------------------------------------------
  if (data.check_stat) {
    setInterval(function () {
      fetch(data.root + 'stat', { credentials: 'same-origin' }).then(function (r) {
        return r.ok ? r.json() : null;
      }).then(function (j) {
        if (j && j.stat === false) location.reload();
      }).catch(function () { /* the site is away; try again */ });
    }, 2000);
  }
  if (data.view_reload_time > 0) setInterval(reloadPreview, data.view_reload_time * 1000);

  placeCursor(texts.tpl, data.row || 0, data.column || 0);
  texts.tpl.focus();
  document.body.setAttribute('data-oryx-ready', '1');
})();
