// Shared by the platform's pages: calls to the platform's web API, calls to
// the exam client (AppHost) with the reply shown and reported to the
// platform, and small page helpers.
(function () {
  'use strict';
  var page = document.body ? document.body.getAttribute('data-page') : '';
  var reportBase = '';

  // Pages opened from the client's own folder (file:) learn the platform's
  // address from "?platform=host:port&tls=1" or the same after "#".
  function platformOrigin() {
    if (location.protocol === 'http:' || location.protocol === 'https:') return location.origin;
    var text = (location.search || '').slice(1) || (location.hash || '').slice(1);
    var params = new URLSearchParams(text);
    var host = params.get('platform');
    if (!host) return '';
    return (params.get('tls') === '0' ? 'http' : 'https') + '://' + host;
  }
  reportBase = platformOrigin();

  function api(method, name, body) {
    var options = { method: method, credentials: 'same-origin', headers: {} };
    if (body !== undefined) {
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
    return fetch('/platform/api/' + name, options).then(function (r) {
      return r.json().catch(function () { return { ok: false, message: '服务器返回的数据错误' }; });
    }, function () { return { ok: false, message: '网络错误，请稍后重试' }; });
  }

  // What the page saw goes to the platform too, so that an operator (and
  // the end-to-end tests) can follow the client's answers.
  function report(entry) {
    if (!reportBase) return;
    entry.page = page;
    entry.url = location.href;
    try {
      var body = JSON.stringify(entry);
      // keepalive carries at most 64 KiB; snapshots and clips are larger.
      fetch(reportBase + '/platform/api/report', {
        method: 'POST', mode: 'no-cors', keepalive: body.length < 60000,
        headers: { 'Content-Type': 'text/plain' }, body: body
      }).catch(function () {});
    } catch (e) { /* reporting is best effort */ }
  }

  function inClient() { return typeof AppHost !== 'undefined' && AppHost && typeof AppHost.call === 'function'; }

  var listeners = [];
  // Calls a client function; `onReply(flag, reply)` runs when it answers.
  function host(fn, params, onReply) {
    params = params || {};
    report({ event: 'call', fn: fn, params: params });
    listeners.forEach(function (l) { l('call', fn, params); });
    if (!inClient()) {
      listeners.forEach(function (l) { l('missing', fn, params); });
      return false;
    }
    try {
      var value = AppHost.call(fn, params, function (flag, reply) {
        report({ event: 'reply', fn: fn, params: params, flag: flag, reply: reply });
        listeners.forEach(function (l) { l('reply', fn, params, flag, reply); });
        if (onReply) onReply(flag, reply);
      });
      // What the client answers inside the page's own process comes back
      // at once, as the call's value.
      if (value !== undefined) report({ event: 'return', fn: fn, params: params, reply: value });
    } catch (e) {
      report({ event: 'error', fn: fn, params: params, reply: String(e && e.message || e) });
      listeners.forEach(function (l) { l('error', fn, params, String(e && e.message || e)); });
      return false;
    }
    return true;
  }

  function $(id) { return document.getElementById(id); }
  function text(id, value) { var el = $(id); if (el) el.textContent = value; }
  function query(name) { return new URLSearchParams(location.search).get(name) || ''; }

  window.Platform = {
    api: api, host: host, report: report, inClient: inClient, $: $, text: text, query: query,
    onHost: function (listener) { listeners.push(listener); },
    origin: reportBase, page: page
  };
  window.addEventListener('load', function () {
    report({ event: 'load', reply: { url: location.href, title: document.title, inClient: inClient() },
             timing: loadTiming() });
  });

  // When the page's load began and its request went out, in milliseconds
  // since the epoch (the start benchmark's breakdown).
  function loadTiming() {
    var origin = performance.timeOrigin || 0;
    var entry = performance.getEntriesByType ? performance.getEntriesByType('navigation')[0] : null;
    if (!origin || !entry) return null;
    return { navigationStart: origin, requestStart: origin + entry.requestStart,
             responseEnd: origin + entry.responseEnd, loaded: origin + performance.now() };
  }

  // What the keyboard reaches: whether the page has it, the focused field
  // and every field's text (passwords as '*' per character). Reports may
  // arrive out of order; "seq" orders them within one showing of a page
  // ("view").
  var fieldSeq = 0;
  var view = Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
  function reportFields() {
    var fields = {};
    Array.prototype.forEach.call(document.querySelectorAll('input[id]'), function (input) {
      fields[input.id] = input.type === 'password' ? input.value.replace(/./g, '*') : input.value;
    });
    var active = document.activeElement;
    report({ event: 'fields', reply: { view: view, seq: ++fieldSeq, hasFocus: document.hasFocus(),
             focus: active && active !== document.body ? active.id || active.tagName : '', fields: fields } });
  }
  // At most one report per 100 ms while typing, with the state of its end.
  var fieldTimer = 0;
  function fieldsChanged() {
    if (!fieldTimer) fieldTimer = setTimeout(function () { fieldTimer = 0; reportFields(); }, 100);
  }
  document.addEventListener('input', fieldsChanged);
  document.addEventListener('focusin', fieldsChanged);
  window.addEventListener('focus', fieldsChanged);
  window.addEventListener('blur', fieldsChanged);
})();
