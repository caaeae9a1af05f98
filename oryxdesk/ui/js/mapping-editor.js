// The object-mapping editor: the models of the site's object-mapping
// folder (one "<model>.conf" file each, "field: type << column << [ID]"
// lines, and the main file naming each model's table), edited and written
// back as the folder's complete set of files.
'use strict';

App.Mapping = {
  models: [],    // {name, table, fields: [{name, column, type, id}]}
  current: -1,
  types: ['整数型', '长整数型', '双精度小数型', '小数型', '逻辑型', '文本型', '日期时间型', '字节集', '宽文本型'],

  folderName() {
    return App.isEnglish(App.site.style) ? 'object_mapping' : '对象映射';
  },

  folder() {
    return App.site.confDir + this.folderName();
  },

  async load() {
    if (!App.site) return;
    document.getElementById('map-folder').textContent = this.folder();
    let result;
    try {
      result = await App.call('get_object_mapping', this.folder());
    } catch (e) {
      App.fail('读取对象映射失败', e);
      return;
    }
    this.models = !result.stat ? [] : result.data.map((m) => ({
      name: m.name,
      table: m.nickname,
      fields: (m.datas || []).map((f) => ({ name: f.name, column: f.nickname, type: f.otype, id: f.id })),
    }));
    this.models.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    this.current = this.models.length > 0 ? 0 : -1;
    console.log('ui: mapping ' + (result.stat ? this.models.length + ' models' : result.message + ' ' + result.data));
    this.render();
  },

  render() {
    const list = document.getElementById('map-models');
    list.replaceChildren();
    this.models.forEach((m, i) => {
      list.append(App.element('li', { ctl: 'map-model-' + i, class: i === this.current ? 'active' : '',
        onclick: () => { this.current = i; this.render(); } }, m.name || '(未命名)'));
    });
    const box = document.getElementById('map-model');
    box.replaceChildren();
    const model = this.models[this.current];
    if (!model) {
      box.append(App.element('p', { class: 'hint' }, '没有模型。点“添加模型”新建一个。'));
      App.reportLayout();
      return;
    }
    // A table that was the model's name follows the name.
    const rename = (ev) => {
      if (model.table === model.name) {
        model.table = ev.target.value;
        box.querySelector('[data-ctl=map-model-table]').value = model.table;
      }
      model.name = ev.target.value;
      list.children[this.current].textContent = model.name || '(未命名)';
    };
    box.append(App.element('div', { class: 'head' },
      App.element('label', {}, '模型 ', App.element('input', { type: 'text', ctl: 'map-model-name', value: model.name, oninput: rename })),
      App.element('label', {}, '数据表 ', App.element('input', { type: 'text', ctl: 'map-model-table', value: model.table,
        oninput: (ev) => { model.table = ev.target.value; } })),
      App.element('button', { ctl: 'map-add-field', onclick: () => this.addField() }, '添加字段')));
    const table = App.element('table', {},
      App.element('tr', {}, ...['字段', '列名', '类型', 'ID', ''].map((h) => App.element('th', {}, h))));
    const typeNames = this.types.concat(this.models.map((m) => m.name).filter((n) => n && !this.types.includes(n)));
    model.fields.forEach((f, i) => {
      const options = typeNames.includes(f.type) ? typeNames : typeNames.concat([f.type]);
      const type = App.element('select', { ctl: 'map-field-type-' + i, onchange: (ev) => { f.type = ev.target.value; } },
        ...options.map((t) => App.element('option', { value: t, selected: t === f.type }, t)));
      table.append(App.element('tr', {},
        App.element('td', {}, App.element('input', { type: 'text', ctl: 'map-field-name-' + i, value: f.name,
          oninput: (ev) => { f.name = ev.target.value; } })),
        App.element('td', {}, App.element('input', { type: 'text', ctl: 'map-field-column-' + i, value: f.column,
          oninput: (ev) => { f.column = ev.target.value; } })),
        App.element('td', {}, type),
        App.element('td', {}, App.element('input', { type: 'checkbox', ctl: 'map-field-id-' + i, checked: f.id,
          onchange: (ev) => { f.id = ev.target.checked; } })),
        App.element('td', {}, App.element('button', { ctl: 'map-field-remove-' + i,
          onclick: () => { model.fields.splice(i, 1); this.render(); } }, '删除'))));
    });
    box.append(table);
    App.reportLayout();
  },

  addModel() {
    let n = this.models.length + 1;
    while (this.models.some((m) => m.name === '模型' + n)) n++;
    this.models.push({ name: '模型' + n, table: '模型' + n, fields: [{ name: 'id', column: '', type: '整数型', id: true }] });
    this.current = this.models.length - 1;
    this.render();
  },

  removeModel() {
    if (this.current < 0) return;
    this.models.splice(this.current, 1);
    this.current = Math.min(this.current, this.models.length - 1);
    this.render();
  },

  addField() {
    const model = this.models[this.current];
    if (!model) return;
    model.fields.push({ name: '字段' + (model.fields.length + 1), column: '', type: '文本型', id: false });
    this.render();
  },

  // One file per model, and the main file when a model's table is not its
  // name. A model's aliases are not shown, so they are not written either.
  files() {
    const files = this.models.map((m) => ({
      name: m.name,
      lines: m.fields.filter((f) => f.name.trim() !== '').map((f) => {
        let line = f.name.trim() + ': ' + f.type;
        if (f.column.trim() !== '') line += ' << ' + f.column.trim();
        if (f.id) line += ' << [ID]';
        return line;
      }).join('\n') + '\n',
    }));
    const tables = this.models.filter((m) => m.table.trim() !== '' && m.table.trim() !== m.name);
    if (tables.length > 0) {
      files.push({ name: this.folderName(), lines: tables.map((m) => m.name + ': ' + m.table.trim()).join('\n') + '\n' });
    }
    return files;
  },

  check() {
    const names = new Set();
    for (const m of this.models) {
      const name = m.name.trim();
      if (name === '' || /[\/\\]|\.\./.test(name) || name === this.folderName() || names.has(name)) {
        return '模型名称无效或重复：' + (name || '(空)');
      }
      names.add(name);
    }
    return '';
  },

  async save() {
    if (!App.site) return;
    const problem = this.check();
    if (problem) {
      App.status(problem, true);
      return;
    }
    let ok = false;
    try {
      ok = await App.call('save_mapping_files', { files: this.files() });
    } catch (e) {
      App.fail('保存对象映射失败', e);
      return;
    }
    if (!ok) {
      App.status('保存对象映射失败：无法写入 ' + this.folder(), true);
      return;
    }
    App.status('对象映射已保存 ' + this.folder());
  },
};
