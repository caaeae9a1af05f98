// The page-cache editor: the site's page-cache settings, a JSON object with
// "配置" (view path -> seconds) and "模块" (module name -> a node of the
// same form), edited per node and written back whole.
'use strict';

App.Cache = {
  tree: {},
  raw: null,  // the file's text when it is no JSON object (edited as text)

  fileName() {
    return App.isEnglish(App.site.style) ? 'cache-config.json' : '缓存设置.json';
  },

  async load() {
    if (!App.site) return;
    document.getElementById('cache-file').textContent = App.site.confDir + this.fileName();
    let text = '';
    try {
      text = await App.call('get_cache_config', App.site.confDir, App.site.style);
    } catch (e) {
      App.fail('读取页面缓存设置失败', e);
      return;
    }
    this.raw = null;
    this.tree = {};
    if (text.trim() !== '') {
      try {
        const parsed = JSON.parse(text);
        if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error('not an object');
        this.tree = parsed;
      } catch (e) {
        this.raw = text;
      }
    }
    console.log('ui: cache ' + (this.raw === null ? JSON.stringify(this.tree) : 'raw'));
    this.render();
  },

  render() {
    const box = document.getElementById('cache-tree');
    box.replaceChildren();
    if (this.raw !== null) {
      box.append(App.element('p', { class: 'hint' }, '文件不是有效的 JSON 对象，可以直接修改其文本：'),
        App.element('textarea', { class: 'raw', ctl: 'cache-raw', value: this.raw, oninput: (ev) => { this.raw = ev.target.value; } }));
    } else {
      this.counter = 0;
      box.append(this.renderNode(this.tree, '网站', ''));
    }
    App.reportLayout();
  },

  renderNode(node, title, prefix) {
    const paths = node['配置'] && typeof node['配置'] === 'object' ? node['配置'] : (node['配置'] = {});
    const modules = node['模块'] && typeof node['模块'] === 'object' ? node['模块'] : null;
    const box = App.element('div', { class: 'cache-node' }, App.element('h3', {}, title));
    const rows = Object.entries(paths);
    rows.forEach(([path, seconds]) => {
      const n = this.counter++;
      let key = path;
      const pathInput = App.element('input', { type: 'text', class: 'path', ctl: 'cache-path-' + prefix + n, value: key,
        onchange: (ev) => {
          const next = ev.target.value.trim();
          if (next === key || next === '') { ev.target.value = key; return; }
          paths[next] = paths[key];
          delete paths[key];
          key = next;
        } });
      const secondsInput = App.element('input', { type: 'number', class: 'seconds', ctl: 'cache-seconds-' + prefix + n,
        value: String(seconds), oninput: (ev) => { paths[key] = Math.trunc(Number(ev.target.value)) || 0; } });
      box.append(App.element('div', { class: 'row' }, pathInput, secondsInput,
        App.element('button', { ctl: 'cache-remove-' + prefix + n, onclick: () => { delete paths[key]; this.render(); } }, '删除')));
    });
    box.append(App.element('button', { ctl: 'cache-add-path' + (prefix ? '-' + prefix : ''), onclick: () => {
      let n = 1;
      while (('/新路径' + n) in paths) n++;
      paths['/新路径' + n] = -1;
      this.render();
    } }, '添加路径'));
    if (modules) {
      for (const [name, child] of Object.entries(modules)) {
        if (child && typeof child === 'object') box.append(this.renderNode(child, '模块 ' + name, prefix + name + '.'));
      }
    }
    return box;
  },

  text() {
    if (this.raw !== null) return this.raw;
    return JSON.stringify(this.tree, null, 2) + '\n';
  },

  async save() {
    if (!App.site) return;
    // A pending change of a path field is taken over first.
    if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
    let ok = false;
    try {
      ok = await App.call('save_cache_setting', this.text());
    } catch (e) {
      App.fail('保存页面缓存设置失败', e);
      return;
    }
    if (!ok) {
      App.status('保存页面缓存设置失败：无法写入 ' + App.site.confDir + this.fileName(), true);
      return;
    }
    App.status('页面缓存设置已保存 ' + App.site.confDir + this.fileName());
  },
};
