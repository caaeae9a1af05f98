// The page's common parts: calls to the native side, the status line, the
// tabs, and the layout report for tests.
'use strict';

const App = {
  site: null,        // the open site: {file, style, root, name, config_file_name, confDir}
  appPath: '',
  isEnglish(style) { return style === '英文'; },
};

// A native function's value; a call the native side does not take rejects.
App.call = function call(name, ...args) {
  return window.oryx.call(name, ...args);
};

// Shows a status text; every status text also goes to the console.
App.status = function status(text, bad) {
  const line = document.getElementById('status');
  line.textContent = text;
  line.className = bad ? 'bad' : '';
  if (bad) console.error(text); else console.log(text);
};

// A failed call: shown like any other status text.
App.fail = function fail(what, error) {
  App.status(what + '：' + (error && error.message ? error.message : String(error)), true);
};

App.element = function element(tag, props, ...children) {
  const e = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (key === 'class') e.className = value;
    else if (key === 'ctl') e.dataset.ctl = value;
    else if (key.startsWith('on')) e.addEventListener(key.slice(2), value);
    else if (key in e) e[key] = value;
    else e.setAttribute(key, value);
  }
  for (const child of children) e.append(child);
  return e;
};

App.showTab = function showTab(name) {
  for (const button of document.querySelectorAll('#tabs button')) {
    button.classList.toggle('active', button.dataset.tab === name);
  }
  for (const panel of document.querySelectorAll('.panel')) {
    panel.classList.toggle('active', panel.id === 'panel-' + name);
  }
  App.currentTab = name;
  App.reportLayout();
};

App.enableSiteTabs = function enableSiteTabs(enabled) {
  for (const button of document.querySelectorAll('#tabs button[data-needs-site]')) button.disabled = !enabled;
};

// Tests drive the page with pointer and keyboard: after each change of the
// layout the console gets one line per visible control,
// "ui: ctl NAME X Y WIDTH HEIGHT" (window pixels), then "ui: layout TAB".
App.reportLayout = function reportLayout() {
  if (App.layoutPending) return;
  App.layoutPending = true;
  requestAnimationFrame(() => requestAnimationFrame(() => {
    App.layoutPending = false;
    for (const e of document.querySelectorAll('[data-ctl]')) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      console.log(`ui: ctl ${e.dataset.ctl} ${Math.round(r.left)} ${Math.round(r.top)} ` +
                  `${Math.round(r.width)} ${Math.round(r.height)}`);
    }
    console.log('ui: layout ' + (App.currentTab || ''));
  }));
};

window.addEventListener('resize', () => App.reportLayout());
document.addEventListener('scroll', () => App.reportLayout(), true);

// Every change of a control's value: "ui: value NAME VALUE" (so that a
// test knows its typing has arrived before it clicks elsewhere).
document.addEventListener('input', (ev) => {
  const e = ev.target;
  if (e && e.dataset && e.dataset.ctl) {
    console.log(`ui: value ${e.dataset.ctl} ${e.type === 'checkbox' || e.type === 'radio' ? e.checked : e.value}`);
  }
}, true);
