// The page's behaviour: every button becomes one request to the gateway,
// and the line it answers goes on top of the status list, as in the dialogs,
// and into the outcome line fixed at the bottom of the screen.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const kMaxLines = 200;
  let csrf = '';

  function addLine(text) {
    if (!text) return;
    const list = $('status');
    const item = document.createElement('li');
    item.textContent = text;
    list.insertBefore(item, list.firstChild);
    while (list.children.length > kMaxLines) list.removeChild(list.lastChild);
    $('outcome').textContent = text;
  }

  function showLogin(message) {
    csrf = '';
    $('remote').hidden = true;
    $('logout').hidden = true;
    $('login').hidden = false;
    $('login-message').textContent = message || '';
    $('password').focus();
  }

  function showRemote() {
    $('login').hidden = true;
    $('remote').hidden = false;
    $('logout').hidden = false;
  }

  // One request; the answer's JSON, or null when it was refused (the
  // reason is shown).
  async function request(method, path, body, type) {
    const headers = {};
    if (method !== 'GET') headers['X-CSRF-Token'] = csrf;
    if (type) headers['Content-Type'] = type;
    let response;
    try {
      response = await fetch(path, {method, headers, body, credentials: 'same-origin', cache: 'no-store'});
    } catch (e) {
      addLine('与网关的连接中断!');
      return null;
    }
    let data = {};
    try {
      data = await response.json();
    } catch (e) {
      data = {};
    }
    if (response.status === 401) {
      showLogin(data.error);
      return null;
    }
    if (!response.ok && response.status !== 503) {
      addLine(data.error || data.line || '错误 ' + response.status);
      if (response.status === 403) loadState();
      return null;
    }
    return data;
  }

  function form(fields) {
    return new URLSearchParams(fields).toString();
  }

  async function command(path, fields) {
    const data = await request('POST', path, form(fields), 'application/x-www-form-urlencoded');
    if (data) addLine(data.line);
    return data;
  }

  function fillSelect(select, names, selected) {
    select.textContent = '';
    names.forEach((name) => {
      const option = document.createElement('option');
      option.textContent = name;
      select.appendChild(option);
    });
    select.selectedIndex = names.length > selected ? selected : -1;
  }

  async function loadState() {
    const data = await request('GET', '/api/state');
    if (!data) return;
    csrf = data.csrf;
    // As the handheld starts: 雨天作息表, the first of each track list.
    if (!$('schedule').options.length) fillSelect($('schedule'), data.schedules, 1);
    fillSelect($('common'), data.common, 0);
    fillSelect($('list'), data.list, 0);
    showRemote();
  }

  // An index as the dialogs send it: no entry selected goes out as 0xFF.
  function selected(select) {
    return select.selectedIndex < 0 ? 255 : select.selectedIndex;
  }

  function showSongs(data) {
    const list = $('songs');
    list.textContent = '';
    const ready = $('ready');
    ready.hidden = data.current !== -1;
    ready.textContent = data.ready ? '待播放: ' + data.ready : '';
    (data.entries || []).forEach((entry, index) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = entry;
      button.dataset.index = index;
      if (index === data.current) button.setAttribute('aria-current', 'true');
      item.appendChild(button);
      list.appendChild(item);
    });
  }

  async function refresh() {
    const data = await request('GET', '/api/songs');
    if (!data) return;
    addLine(data.line);
    if (data.entries) showSongs(data);
  }

  async function viewTimetable() {
    const file = $('schedule').selectedIndex === 0 ? 0 : 1;
    const data = await request('GET', '/api/timetable?file=' + file);
    if (!data) return;
    $('timetable').hidden = false;
    const title = data.title === undefined ? data.file : data.title;
    $('timetable-heading').textContent = title + ' · ' + data.weekdayName;
    const list = $('timetable-items');
    list.textContent = '';
    if (data.message) addLine(data.message);
    (data.items || []).forEach((columns) => {
      const item = document.createElement('li');
      const time = document.createElement('span');
      time.className = 'time';
      time.textContent = columns[0];
      const name = document.createElement('span');
      name.textContent = columns[1];
      const detail = document.createElement('span');
      detail.className = 'detail';
      detail.textContent = [columns[2], columns[3], columns[4]].filter(Boolean).join(' · ');
      item.append(time, name, detail);
      list.appendChild(item);
    });
    if (!(data.items || []).length) {
      const item = document.createElement('li');
      item.textContent = '今天没有作息项。';
      list.appendChild(item);
    }
  }

  function upload() {
    const file = $('file').files[0];
    const progress = $('progress');
    const xhr = new XMLHttpRequest();
    xhr.open('POST', '/api/upload?name=' + encodeURIComponent(file ? file.name : ''));
    xhr.setRequestHeader('X-CSRF-Token', csrf);
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    progress.value = 0;
    progress.hidden = !file;
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) {
        progress.value = Math.floor((event.loaded * 100) / event.total);
      }
    };
    xhr.onload = () => {
      progress.hidden = true;
      let data = {};
      try {
        data = JSON.parse(xhr.responseText);
      } catch (e) {
        data = {};
      }
      if (xhr.status === 401) showLogin(data.error);
      else addLine(data.line || data.error);
    };
    xhr.onerror = () => {
      progress.hidden = true;
      addLine('与网关的连接中断,上传未完成!');
    };
    xhr.send(file || '');
  }

  function wire() {
    $('login-form').addEventListener('submit', async (event) => {
      event.preventDefault();
      let response;
      try {
        response = await fetch('/api/login', {
          method: 'POST',
          headers: {'Content-Type': 'application/x-www-form-urlencoded'},
          body: form({password: $('password').value}),
          credentials: 'same-origin',
        });
      } catch (e) {
        $('login-message').textContent = '与网关的连接中断!';
        return;
      }
      let data = {};
      try {
        data = await response.json();
      } catch (e) {
        data = {};
      }
      if (!response.ok) {
        $('login-message').textContent = data.error || '错误 ' + response.status;
        return;
      }
      $('password').value = '';
      $('login-message').textContent = '';
      csrf = data.csrf;
      loadState();
    });
    $('logout').addEventListener('click', async () => {
      await request('POST', '/api/logout');
      showLogin('');
    });
    $('switch').addEventListener('click', () => command('/api/switch', {index: selected($('schedule'))}));
    $('play-common').addEventListener('click', () => command('/api/common', {index: selected($('common'))}));
    $('play-list').addEventListener('click', () => command('/api/list', {index: selected($('list'))}));
    document.querySelectorAll('button[data-argument]').forEach((button) => {
      button.addEventListener('click', () => command('/api/player', {argument: button.dataset.argument}));
    });
    $('say').addEventListener('click', async () => {
      const data = await request('POST', '/api/say', $('say-text').value, 'text/plain;charset=UTF-8');
      if (data) addLine(data.line);
    });
    $('refresh').addEventListener('click', refresh);
    $('songs').addEventListener('click', (event) => {
      const button = event.target.closest('button[data-index]');
      if (button) command('/api/play', {index: button.dataset.index});
    });
    $('upload').addEventListener('click', upload);
    $('view').addEventListener('click', viewTimetable);
  }

  wire();
  loadState();
})();
