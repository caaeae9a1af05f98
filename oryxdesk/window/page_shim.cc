#include "oryxdesk/window/page_shim.h"

namespace oryx {
namespace desk {

// Keep MAX_DEPTH equal to kMaxBridgeDepth (script_bridge.h).
const char kPageShimSource[] = R"js(
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.oryx) return;
  const bridge = handlers.oryx;
  const consoleCopy = handlers.oryxConsole;
  const MAX_DEPTH = 100;

  function text(s) {
    return typeof s.toWellFormed === 'function' ? s.toWellFormed() : s;
  }

  function encode(v, depth) {
    if (depth > MAX_DEPTH) throw new RangeError('oryx.call: value nested too deeply (or cyclic)');
    switch (typeof v) {
      case 'undefined': case 'function': case 'symbol': return ['u'];
      case 'boolean': return v;
      case 'string': return text(v);
      case 'bigint': v = Number(v); // fall through
      case 'number':
        if (Number.isFinite(v)) return v;
        return ['f', Number.isNaN(v) ? 'NaN' : v > 0 ? 'Infinity' : '-Infinity'];
    }
    if (v === null) return null;
    if (typeof v.toJSON === 'function') return encode(v.toJSON(), depth + 1);
    if (Array.isArray(v)) {
      const out = ['a'];
      for (let i = 0; i < v.length; i++) out.push(encode(v[i], depth + 1));
      return out;
    }
    const out = ['o'];
    for (const key of Object.keys(v)) out.push(text(key), encode(v[key], depth + 1));
    return out;
  }

  function decode(w) {
    if (!Array.isArray(w)) return w;
    switch (w[0]) {
      case 'u': return undefined;
      case 'f': return Number(w[1]);
      case 'a': return w.slice(1).map(decode);
      case 'o': {
        const out = {};
        for (let i = 1; i + 1 < w.length; i += 2) {
          Object.defineProperty(out, w[i], {
            value: decode(w[i + 1]), writable: true, enumerable: true, configurable: true,
          });
        }
        return out;
      }
    }
    throw new TypeError('oryx.call: unknown value tag ' + String(w[0]));
  }

  function call(name, ...args) {
    let wire;
    try {
      wire = JSON.stringify([String(name)].concat(args.map((a) => encode(a, 1))));
    } catch (e) {
      return Promise.reject(e);
    }
    return bridge.postMessage(wire).then((reply) => decode(JSON.parse(reply)));
  }

  Object.defineProperty(window, 'oryx', {
    value: Object.freeze({ call }), writable: false, configurable: false, enumerable: false,
  });

  function part(p) {
    if (typeof p === 'string') return p;
    if (p instanceof Error) return String(p);
    if (p !== null && typeof p === 'object') {
      try { return JSON.stringify(p); } catch (e) { return String(p); }
    }
    return String(p);
  }
  if (consoleCopy) {
    for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
      const original = console[level].bind(console);
      console[level] = (...parts) => {
        original(...parts);
        try { consoleCopy.postMessage(parts.map(part).join(' ')); } catch (e) { /* the copy is best effort */ }
      };
    }
  }
})();
)js";

}  // namespace desk
}  // namespace oryx
