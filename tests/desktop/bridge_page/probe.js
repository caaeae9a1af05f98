// Checks the script bridge from the page's side. Each check logs
// "probe: ok NAME" or "probe: FAIL NAME: detail"; the end is
// "probe: done FAILURES". Under oryxdesk-bridge-probe (which adds echo,
// kinds, gbk and zh) every check runs; under oryxdesk those that need the
// probe's functions are left out. A history text {"outside": URL} makes the
// page go to URL when it is done.
'use strict';

let failures = 0;

function log(line) {
  console.log(line);
  document.getElementById('log').textContent += line + '\n';
}

async function check(name, fn) {
  try {
    const detail = await fn();
    if (detail === true) log('probe: ok ' + name);
    else { failures++; log('probe: FAIL ' + name + ': ' + JSON.stringify(detail)); }
  } catch (e) {
    failures++;
    log('probe: FAIL ' + name + ': threw ' + e);
  }
}

// True when the promise rejects with an instance of `type` whose message
// matches `pattern`; otherwise what happened.
async function rejects(promise, type, pattern) {
  try {
    const value = await promise;
    return 'resolved with ' + JSON.stringify(value);
  } catch (e) {
    if (!(e instanceof type)) return 'rejected with ' + Object.prototype.toString.call(e) + ' ' + e;
    if (pattern && !pattern.test(e.message)) return 'message ' + e.message;
    return true;
  }
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b) || [a, b];

async function run() {
  const probe = await oryx.call('zh').then(() => true, () => false);
  log('probe: mode ' + (probe ? 'probe' : 'oryxdesk'));
  let outside = '';
  try {
    const history = JSON.parse(await oryx.call('load_history'));
    if (history && typeof history.outside === 'string') outside = history.outside;
  } catch (e) { /* no outside address */ }

  await check('an unknown name rejects with an Error', () => rejects(oryx.call('no_such_function'), Error, /^not handled/));
  await check('a wrong count rejects', async () => {
    for (const call of [oryx.call('app_path', 1), oryx.call('create_site'), oryx.call('load_config', 'a', 'b')]) {
      const r = await rejects(call, Error, /^not handled/);
      if (r !== true) return r;
    }
    return true;
  });
  await check('a name in other letter case rejects', () => rejects(oryx.call('App_path'), Error, /^not handled/));
  await check('app_path is a text ending in /', async () => {
    const p = await oryx.call('app_path');
    return (typeof p === 'string' && p.startsWith('/') && p.endsWith('/')) || p;
  });
  await check('load_config of a missing file is undefined, not null', async () => {
    const r = await oryx.call('load_config', '/nonexistent/配置.conf');
    return r === undefined || String(r);
  });
  await check('save_history gives null, not undefined', async () => {
    const r = await oryx.call('save_history', '[]');
    return r === null || String(r);
  });
  await check('中文 survives both ways through the history', async () => {
    const text = '["中文", "網站", "𠀀"]';
    await oryx.call('save_history', text);
    const back = await oryx.call('load_history');
    await oryx.call('save_history', '');
    return back === text || back;
  });
  await check('this://app///main.htm serves main.htm', async () => {
    const a = await (await fetch('this://app/main.htm')).text();
    const b = await (await fetch('this://app///main.htm')).text();
    return (a === b && a.includes('oryx bridge probe')) || [a.length, b.length];
  });
  await check('a missing item fails', () => rejects(fetch('this://app/missing.htm'), TypeError));
  await check('res: answers not found', () => rejects(fetch('res:main.htm'), TypeError));

  if (probe) {
    await check('undefined and null arrive apart', async () => {
      const kinds = await oryx.call('kinds', undefined, null);
      const echo = await oryx.call('echo', undefined, null);
      if (!(echo.length === 2 && echo[0] === undefined && echo[1] === null && 0 in echo)) return ['echo', echo];
      return same(kinds, ['undefined', 'null']);
    });
    await check('undefined and null apart inside arrays and objects', async () => {
      const kinds = await oryx.call('kinds', [undefined, null], { u: undefined, n: null });
      const echo = await oryx.call('echo', { u: undefined, n: null, a: [undefined] });
      if (!('u' in echo[0]) || echo[0].u !== undefined || echo[0].n !== null || echo[0].a[0] !== undefined) return ['echo', echo];
      return same(kinds, [['undefined', 'null'], ['u=', 'undefined', 'n=', 'null']]);
    });
    await check('every kind arrives as itself', async () => {
      const kinds = await oryx.call('kinds', true, 3, 2.5, 'x', NaN, -Infinity, [], {}, 2 ** 53);
      return same(kinds, ['bool', 'int', 'float', 'text', 'float', 'float', [], [], 'int']);
    });
    await check('numbers come back', async () => {
      const [n, p, m, f, big] = await oryx.call('echo', NaN, Infinity, -Infinity, 0.1, 2 ** 53);
      return (Number.isNaN(n) && p === Infinity && m === -Infinity && f === 0.1 && big === 2 ** 53) || [n, p, m, f, big];
    });
    await check('中文 reaches the native side as GBK', async () => same(await oryx.call('gbk', '中文'), 'd6d0cec4'));
    await check('中文 comes from the native side', async () => same(await oryx.call('zh'), '中文'));
    await check('中文 echoes', async () => same(await oryx.call('echo', '中文', { '键': '值' }), ['中文', { '键': '值' }]));
    await check('members keep their order', async () => {
      const [o] = await oryx.call('echo', { z: 1, a: 2, m: 3 });
      const kinds = await oryx.call('kinds', { z: 1, a: 2, m: 3 });
      return same([Object.keys(o), kinds], [['z', 'a', 'm'], [['z=', 'int', 'a=', 'int', 'm=', 'int']]]);
    });
    await check('a cyclic value rejects with a RangeError', () => {
      const cyclic = {};
      cyclic.self = cyclic;
      return rejects(oryx.call('echo', cyclic), RangeError);
    });
    await check('a lone surrogate becomes U+FFFD', async () => same(await oryx.call('echo', 'a\uD800b'), ['a\uFFFDb']));
    await check('a date goes as its JSON text', async () => {
      const d = new Date(0);
      return same(await oryx.call('echo', d), [d.toJSON()]);
    });
  }
  log('probe: done ' + failures);
  if (outside) {
    log('probe: going to ' + outside);
    window.location.href = outside;
  }
}

run();
