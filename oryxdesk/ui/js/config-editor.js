// The configuration editor: the site's configuration file as its entries,
// each key/value entry with the comment block above it; entries are added,
// changed and removed, and the whole file is written back.
'use strict';

App.Config = {
  entries: [],   // {type: 'desc', data} or {type: 'config', name, data}, in file order
  template: [],  // the known keys: {chinese, english, default, english_default, help, help_en}

  async loadTemplate() {
    try {
      const text = await App.call('get_default_config_template');
      const parsed = text ? JSON.parse(text) : {};
      this.template = Array.isArray(parsed.keys) ? parsed.keys : [];
    } catch (e) {
      this.template = [];
      App.fail('读取默认配置模板失败', e);
    }
  },

  async load(quiet) {
    const site = App.site;
    if (!site) return;
    document.getElementById('cfg-file').textContent = site.file;
    let entries;
    try {
      entries = await App.call('load_config', site.file);
    } catch (e) {
      App.fail('读取网站配置失败', e);
      return;
    }
    this.entries = (entries || []).map((e) => ({ type: e.type, name: e.name || '', data: e.data }));
    for (const [i, e] of this.entries.entries()) {
      console.log(`ui: entry ${i} ${e.type} ${e.type === 'config' ? e.name + ' = ' + e.data : e.data.replace(/\r\n/g, ' | ')}`);
    }
    if (!quiet) App.status('读取配置 ' + this.entries.filter((e) => e.type === 'config').length + ' 项');
    this.render();
  },

  keyOf(t) {
    return App.isEnglish(App.site.style) ? t.english : t.chinese;
  },

  render() {
    const box = document.getElementById('cfg-entries');
    box.replaceChildren();
    this.entries.forEach((entry, i) => {
      const remove = App.element('button', { ctl: 'cfg-remove-' + i, onclick: () => { this.entries.splice(i, 1); this.render(); } }, '删除');
      if (entry.type === 'desc') {
        const lines = entry.data.split(/\r\n|\n/).length;
        const area = App.element('textarea', { ctl: 'cfg-desc-' + i, rows: Math.max(1, lines), value: entry.data,
          oninput: (ev) => { entry.data = ev.target.value; } });
        box.append(App.element('div', { class: 'desc' }, area, remove));
        return;
      }
      const key = App.element('input', { type: 'text', class: 'key', ctl: 'cfg-key-' + i, value: entry.name,
        oninput: (ev) => { entry.name = ev.target.value; } });
      const value = App.element('input', { type: 'text', class: 'value', ctl: 'cfg-value:' + entry.name, value: entry.data,
        oninput: (ev) => { entry.data = ev.target.value; } });
      box.append(App.element('div', { class: 'row' }, key, value, remove));
    });
    this.renderChoice();
    App.reportLayout();
  },

  renderChoice() {
    const select = document.getElementById('cfg-key-choice');
    const present = new Set(this.entries.filter((e) => e.type === 'config').map((e) => e.name));
    select.replaceChildren(App.element('option', { value: '' }, '（新的设置）'));
    for (const t of this.template) {
      const key = this.keyOf(t);
      if (!present.has(key)) select.append(App.element('option', { value: key }, key));
    }
  },

  add() {
    const key = document.getElementById('cfg-key-choice').value;
    const english = App.isEnglish(App.site.style);
    const known = this.template.find((t) => this.keyOf(t) === key);
    if (known) {
      const help = english ? known.help_en : known.help;
      if (help) this.entries.push({ type: 'desc', data: '# ' + help });
      const value = english && known.english_default !== undefined ? known.english_default : known.default;
      this.entries.push({ type: 'config', name: key, data: value || '' });
    } else {
      this.entries.push({ type: 'config', name: '', data: '' });
    }
    this.render();
    this.focusLast(known ? 'cfg-value:' + key : 'cfg-key-' + (this.entries.length - 1));
  },

  addDescription() {
    this.entries.push({ type: 'desc', data: '# ' });
    this.render();
    this.focusLast('cfg-desc-' + (this.entries.length - 1));
  },

  // Brings the control of a new entry into view, ready for typing.
  focusLast(ctl) {
    const e = document.querySelector(`#cfg-entries [data-ctl="${CSS.escape(ctl)}"]`);
    if (!e) return;
    e.scrollIntoView({ block: 'nearest' });
    e.focus();
  },

  // The file's text: comment lines as written ("#" put in front of a line
  // that lacks it), then "key: value" lines; entries without key and value
  // are left out.
  compose() {
    const lines = [];
    for (const e of this.entries) {
      if (e.type === 'desc') {
        for (const line of e.data.split(/\r\n|\n/)) {
          const t = line.trim();
          if (t !== '') lines.push(t.startsWith('#') ? t : '# ' + t);
        }
      } else if (e.name.trim() !== '' || e.data.trim() !== '') {
        lines.push(e.name.trim() + ': ' + e.data.trim());
      }
    }
    return lines.join('\n') + '\n';
  },

  async save() {
    if (!App.site) return;
    let ok = false;
    try {
      ok = await App.call('save_config', App.site.file, this.compose());
    } catch (e) {
      App.fail('保存配置失败', e);
      return;
    }
    if (!ok) {
      App.status('保存配置失败：无法写入 ' + App.site.file, true);
      return;
    }
    App.status('配置已保存 ' + App.site.file);
    await this.load(true);
  },
};
