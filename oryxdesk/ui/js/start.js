// Wiring the controls, and what the page does when it opens.
'use strict';

document.addEventListener('DOMContentLoaded', async () => {
  const on = (id, event, handler) => document.getElementById(id).addEventListener(event, handler);

  for (const button of document.querySelectorAll('#tabs button')) {
    button.addEventListener('click', () => App.showTab(button.dataset.tab));
  }
  on('create-form', 'submit', (ev) => { ev.preventDefault(); App.Sites.create(ev.target); });
  on('open-form', 'submit', (ev) => { ev.preventDefault(); App.Sites.open(document.getElementById('open-path').value); });
  on('running-refresh', 'click', () => App.Sites.refreshRunning());
  on('history-clear', 'click', () => App.Sites.clearHistory());
  on('cfg-add', 'click', () => App.Config.add());
  on('cfg-add-desc', 'click', () => App.Config.addDescription());
  on('cfg-reload', 'click', () => App.Config.load());
  on('cfg-save', 'click', () => App.Config.save());
  on('map-add-model', 'click', () => App.Mapping.addModel());
  on('map-remove-model', 'click', () => App.Mapping.removeModel());
  on('map-reload', 'click', () => App.Mapping.load());
  on('map-save', 'click', () => App.Mapping.save());
  on('cache-reload', 'click', () => App.Cache.load());
  on('cache-save', 'click', () => App.Cache.save());

  // A folder dropped anywhere on the page opens its site. The page's drop
  // hides file paths; the window sends the dragged addresses first.
  let depth = 0;
  let dragged = [];
  window.addEventListener('oryx-drag-data', (ev) => { dragged = Array.isArray(ev.detail) ? ev.detail : []; });
  document.addEventListener('dragenter', (ev) => { ev.preventDefault(); depth++; document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; document.body.classList.remove('dragging'); } });
  document.addEventListener('dragover', (ev) => { ev.preventDefault(); ev.dataTransfer.dropEffect = 'copy'; });
  document.addEventListener('drop', (ev) => {
    ev.preventDefault();
    depth = 0;
    document.body.classList.remove('dragging');
    const transfer = ev.dataTransfer;
    const path = App.Sites.droppedPath(transfer.getData('text/uri-list') || transfer.getData('text/plain') ||
                                       dragged.join('\n'));
    dragged = [];
    console.log('ui: dropped ' + path);
    if (path) {
      document.getElementById('open-path').value = path;
      App.Sites.open(path);
    } else {
      App.status('拖入的内容不是文件夹或文件', true);
    }
  });

  App.enableSiteTabs(false);
  App.showTab('create');
  try {
    await App.Sites.loadAppPath();
  } catch (e) {
    App.fail('读取程序目录失败', e);
  }
  await Promise.all([App.Sites.refreshRunning(), App.Sites.loadHistory(), App.Config.loadTemplate()]);
  App.status('就绪');
  requestAnimationFrame(() => requestAnimationFrame(() => console.log('ui: ready')));
});
