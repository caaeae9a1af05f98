// The site lists (running sites, history), creating a site and opening one.
'use strict';

App.Sites = {
  history: [],

  async loadAppPath() {
    App.appPath = await App.call('app_path');
    document.getElementById('app-path').textContent = App.appPath;
    console.log('ui: app-path ' + App.appPath);
  },

  renderList(list, sites, empty) {
    list.replaceChildren();
    if (sites.length === 0) {
      list.append(App.element('li', { class: 'empty' }, empty));
      return;
    }
    sites.forEach((site, i) => {
      list.append(App.element('li', { ctl: list.id + '-' + i, title: site.path, onclick: () => App.Sites.open(site.path) },
        App.element('span', { class: 'name' }, site.name || '(未命名)'),
        App.element('span', { class: 'path' }, site.path)));
    });
  },

  async refreshRunning() {
    try {
      const sites = await App.call('get_running_list');
      this.renderList(document.getElementById('running-list'), sites, '没有运行中的网站');
      console.log('ui: running ' + sites.length + sites.map((s) => ' ' + s.path).join(''));
    } catch (e) {
      App.fail('读取运行中的网站失败', e);
    }
    App.reportLayout();
  },

  async loadHistory() {
    let text = '[]';
    try {
      text = await App.call('load_history');
    } catch (e) {
      App.fail('读取历史记录失败', e);
    }
    try {
      const parsed = JSON.parse(text);
      this.history = Array.isArray(parsed) ? parsed.filter((h) => h && typeof h.path === 'string') : [];
    } catch (e) {
      this.history = [];
    }
    this.renderHistory();
  },

  renderHistory() {
    this.renderList(document.getElementById('history-list'), this.history, '还没有打开过网站');
    console.log('ui: history ' + this.history.length);
    App.reportLayout();
  },

  // The newest first, one entry per site root, at most 20.
  async remember(site) {
    const entry = { name: site.name, path: site.root, style: site.style };
    this.history = [entry].concat(this.history.filter((h) => h.path !== site.root)).slice(0, 20);
    try {
      await App.call('save_history', JSON.stringify(this.history));
    } catch (e) {
      App.fail('保存历史记录失败', e);
    }
    this.renderHistory();
  },

  async clearHistory() {
    this.history = [];
    try {
      await App.call('save_history', '[]');
      App.status('历史记录已清空');
    } catch (e) {
      App.fail('清空历史记录失败', e);
    }
    this.renderHistory();
  },

  async create(form) {
    const value = (id) => document.getElementById(id).value;
    const request = {
      dir: value('create-dir').trim(),
      style: form.querySelector('input[name=style]:checked').value,
      title: value('create-title'),
      port: Number(value('create-port')),
      upload: document.getElementById('create-upload').checked,
      open_windows_log: document.getElementById('create-syslog').checked,
      log_store_days: Number(value('create-log-days')),
      moban_ext: value('create-tpl-ext'),
    };
    if (request.dir === '') {
      App.status('请输入网站目录', true);
      return;
    }
    console.log('ui: create ' + JSON.stringify(request));
    let result;
    try {
      result = await App.call('create_site', request);
    } catch (e) {
      App.fail('新建网站失败', e);
      return;
    }
    App.status(result.message, !result.stat);
    if (!result.stat) return;
    try {
      const site = await App.call('open_site', result.data);
      if (site.stat) await this.remember(site);
    } catch (e) {
      App.fail('读取新网站失败', e);
    }
    this.refreshRunning();
  },

  // A directory, a file of a site, its configuration file, or any of them
  // as a "file://" address.
  async open(path) {
    path = path.trim();
    if (path === '') {
      App.status('请输入网站的路径', true);
      return;
    }
    let site;
    try {
      site = await App.call('open_site', path);
    } catch (e) {
      App.fail('打开网站失败', e);
      return;
    }
    if (!site.stat) {
      App.status(site.message, true);
      return;
    }
    site.confDir = await App.Sites.confDirectory(site);
    App.site = site;
    document.getElementById('site-name').textContent = site.name;
    document.title = 'Oryx 网站管理器 - ' + site.name;
    App.enableSiteTabs(true);
    try {
      await App.call('setup_website', site.file, site.confDir, site.style);
    } catch (e) {
      App.fail('设置网站失败', e);
    }
    await this.remember(site);
    App.status('已打开网站 ' + site.name + site.message);
    await App.Config.load();
    App.Mapping.load();
    App.Cache.load();
    App.showTab('config');
  },

  // The site's configuration directory, where the engine reads the page-cache
  // settings and the object-mapping folder: the "配置" / "conf" setting,
  // relative to the site's root unless absolute; "./配置" / "./conf" by
  // default. Ends in "/".
  async confDirectory(site) {
    const key = App.isEnglish(site.style) ? 'conf' : '配置';
    let dir = App.isEnglish(site.style) ? './conf' : './配置';
    try {
      const entries = (await App.call('load_config', site.file)) || [];
      const entry = entries.find((e) => e.type === 'config' && e.name === key && e.data !== '');
      if (entry) dir = entry.data;
    } catch (e) {
      App.fail('读取网站配置失败', e);
    }
    if (!dir.startsWith('/')) dir = site.root + dir.replace(/^(\.\/)+/, '');
    return dir.endsWith('/') ? dir : dir + '/';
  },

  // The first address of a dropped URI list (a folder or file arrives as a
  // "file://" address), its path decoded.
  droppedPath(list) {
    const first = list.split(/\r?\n/).map((l) => l.trim()).find((l) => l !== '' && !l.startsWith('#'));
    if (!first) return '';
    if (!first.startsWith('file://')) return first;
    try {
      return 'file://' + decodeURIComponent(new URL(first).pathname);
    } catch (e) {
      return first;
    }
  },
};
