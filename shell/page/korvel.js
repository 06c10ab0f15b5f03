// The shell's page script, loaded first by every page of Korvel. It defines the bridge object
// window.__KORVEL__ before the interface starts:
//
//   windowLabel                 "main" or "settings": the window this page shows.
//   host                        what the host offers: { kind: "serve" | "desktop", nativeDialogs,
//                               fileDialogs, nativeMenus, dragRegions, maximize } (booleans).
//   invoke(cmd, args?)          Promise of the command's answer; rejects with its error value (a
//                               CommandError object or the shell's plain refusal text).
//   listen(event, callback)     Promise of an unlisten function (which itself returns a Promise);
//                               callback(payload) runs for every event of that name.
//   emit(event, payload?)       Promise; reaches every listening page of every window.
//   emitTo(window, event, payload?)  Promise; reaches the listening pages of one window.
//   channel(onmessage?)         a new channel { id, onmessage, close() }; pass it as an argument
//                               and it is sent as {"__channel": id}; onmessage(message) runs for
//                               each message, in the order the back end sent them.
//   localFileUrl(path)          the address under which the page may load any readable local file
//                               as an image, medium or frame source (served with a sandbox policy).
//   receive(text, columns?)     the desktop host's way in (its web process extension calls it with
//                               each text, or the host calls a page function with the texts as
//                               arguments); pages never call it. For a folder's listing the
//                               extension sends the answer's text without its entries and, beside
//                               it, the entries as the columns the interface's table keeps: the
//                               answer holds them as "columns" and makes its entries when read.
//
// Files dragged onto a desktop window from other applications arrive as events of that window:
// "korvel://drag-enter" {paths, position}, "korvel://drag-over" {position}, "korvel://drag-drop"
// {paths, position} and "korvel://drag-leave" (null); a position is {x, y} in physical pixels
// (divide by devicePixelRatio). Listen to them like any other event.
//
// A browser page whose connection was lost and made again hears "korvel://reconnected" (null) once
// its listeners are back: the events sent meanwhile were missed, and the calls under way failed.
//
// It also routes alert() and confirm() through the dialog service (confirm answers a Promise of a
// boolean), handles elements marked data-korvel-drag-region, and, where the host has no native
// ones, draws menus and message dialogs in the page. In a browser page it also says so when the
// page can no longer reach its window (closed, or open in another tab). Wire format: see the
// bridge protocol.
(function () {
  'use strict';

  const params = new URLSearchParams(window.location.search);
  const windowLabel = params.get('window') || 'main';
  // The desktop host serves its pages under the korvel: scheme. Its bridge lives in a script world
  // of its own that only the top-level page has; this page reaches it through a DOM event.
  const isDesktop = window.location.protocol === 'korvel:';
  const host = Object.freeze({
    kind: isDesktop ? 'desktop' : 'serve',
    nativeDialogs: isDesktop,
    fileDialogs: isDesktop,
    nativeMenus: false,
    dragRegions: isDesktop,
    maximize: isDesktop,
  });

  const pending = new Map(); // request id -> { resolve, reject }
  // event name -> Map(local id -> { callback, id: the shell's listener id, or null while the page's
  // connection has none for it })
  const listeners = new Map();
  const channels = new Map(); // channel id -> channel
  let nextRequest = 1;
  let nextChannel = 1;

  // ---- Transport ---------------------------------------------------------------------------

  const connectionLost = 'The connection to Korvel was lost';
  const reconnectedEvent = 'korvel://reconnected';
  const transport = isDesktop ? desktopTransport() : socketTransport();

  function desktopTransport() {
    return { send: (text) => document.dispatchEvent(new CustomEvent('korvel-bridge', { detail: text })), close() {} };
  }

  function socketTransport() {
    const queue = [];
    let socket = null;
    let attempts = 0;
    let everOpened = false;
    let closedForGood = false;
    // How long a window may stay held by another page before this one says so, and how long it
    // waits between its looks at whether the window is free: longer each time, up to a few
    // seconds, and not at all while the page is hidden.
    const heldGrace = 1500;
    const firstWait = 150;
    const longestWait = 4000;
    const address = () => {
      const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
      return `${scheme}//${window.location.host}/bridge?window=${encodeURIComponent(windowLabel)}`;
    };
    function connect() {
      socket = new WebSocket(address());
      let opened = false;
      socket.onopen = () => {
        const again = everOpened;
        opened = true;
        everOpened = true;
        attempts = 0;
        refusedSince = null;
        while (queue.length > 0) socket.send(queue.shift());
        if (again) reconnected();
      };
      socket.onmessage = (event) => receive(event.data);
      socket.onclose = () => {
        socket = null;
        if (closedForGood) return;
        if (!opened) return void afterRefusal();
        connectionGone();
        setTimeout(connect, 500);
      };
    }
    // The page this one replaces may still hold the window for a moment; a page whose window
    // another tab holds says so, and reloads once that tab has let the window go.
    let refusedSince = null;
    let heldElsewhere = false;
    async function afterRefusal() {
      refusedSince ??= Date.now();
      let wait = firstWait;
      let answer;
      while ((answer = await windowState()) === 'held') {
        if (!heldElsewhere && Date.now() - refusedSince > heldGrace) {
          heldElsewhere = true;
          failPending('The window is already open');
          showNotice('korvel-already-open', 'This window is already open in another tab.',
            'Use that tab, or close it and reload this page.');
        }
        await pause(wait);
        wait = Math.min(wait * 2, longestWait);
      }
      if (heldElsewhere) {
        // The interface under the notice has had its calls refused: it starts again.
        if (answer === 'free') window.location.reload();
        return;
      }
      if (attempts >= 20) return failPending(connectionLost);
      attempts += 1;
      setTimeout(connect, 150);
    }
    // Waits `ms`, then for as long as the page is hidden; a page that is shown again goes on at once.
    function pause(ms) {
      return new Promise((resolve) => {
        const done = () => {
          clearTimeout(timer);
          document.removeEventListener('visibilitychange', shown);
          resolve();
        };
        const shown = () => {
          if (document.visibilityState === 'visible') done();
        };
        const timer = setTimeout(() => {
          if (document.visibilityState !== 'hidden') done();
        }, ms);
        document.addEventListener('visibilitychange', shown);
      });
    }
    // A browser does not tell a page why its WebSocket was refused; the same address asked without
    // the upgrade answers the reason: "held" by another page, "free" (only the upgrade is missing),
    // or "unknown". Asked over HTTP, which browsers do not slow down after a refused WebSocket.
    async function windowState() {
      try {
        const response = await fetch(`/bridge?window=${encodeURIComponent(windowLabel)}`, { cache: 'no-store' });
        if (response.status === 409) return 'held';
        return response.status === 426 ? 'free' : 'unknown';
      } catch {
        return 'unknown';
      }
    }
    connect();
    return {
      send(text) {
        if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
        else queue.push(text);
      },
      close() {
        closedForGood = true;
        if (socket) socket.close();
      },
    };
  }

  function failPending(reason) {
    for (const { reject } of pending.values()) reject(reason);
    pending.clear();
  }

  // The shell forgets a page with its connection: its listeners go with it.
  function connectionGone() {
    for (const callbacks of listeners.values()) for (const listener of callbacks.values()) listener.id = null;
    failPending(connectionLost);
  }

  // The page is a new one to the shell: it asks again for every event it listens to, then says
  // that it may have missed some.
  function reconnected() {
    const asked = [];
    for (const [event, callbacks] of listeners) {
      for (const listener of callbacks.values()) {
        if (listener.id === null && !listener.asking) asked.push(register(event, listener).catch(() => {}));
      }
    }
    Promise.all(asked).then(() => dispatchEvent(reconnectedEvent, null));
  }

  // ---- Messages from the shell ------------------------------------------------------------

  // In the serve host a large text comes as {"shell": "fetch", "url", "answer", "token"}: the page
  // fetches it from the host, which answers it once, a listing as its columns (the desktop host
  // hands every text over whole, a listing's entries as columns beside it). The fetch carries the
  // token rather than the cookie, which puts it on a connection of its own: the browser shares the
  // few connections it keeps for the page's address with the page's images, and previews of files
  // on a share that hangs could hold them all.
  //
  // Answers need no order: each is settled as it comes, a fetched one when its fetch ends. Every
  // other text (events, channel messages, the shell's own) is handled in the order the shell sent
  // it: while one of them is being fetched, those after it wait in the inbox and are then handed on
  // one per task, as each would have come by itself, so that the promise callbacks of one run
  // before the next is handled.
  const inbox = [];
  let held = false; // A fetch of an ordered text is under way, or the inbox is being handed on.
  const tasks = new MessageChannel();
  tasks.port1.onmessage = () => handOn();

  function receive(text, columns) {
    const message = parsed(text);
    if (message === null) return;
    if (!held || isAnswer(message)) handle(message, columns);
    else inbox.push([message, columns]);
  }

  function parsed(text) {
    try {
      const message = JSON.parse(text);
      return message !== null && typeof message === 'object' ? message : null;
    } catch {
      return null;
    }
  }

  // An answer to a request, or the reference to one.
  function isAnswer(message) {
    return message.shell === 'fetch' ? message.answer === true : 'id' in message;
  }

  // Answers true when the message began the fetch of an ordered text.
  function handle(message, columns) {
    if (columns !== undefined && message.ok !== null && typeof message.ok === 'object') withColumns(message.ok, columns);
    if (message.shell === 'fetch' && typeof message.url === 'string') {
      const ordered = message.answer !== true;
      if (ordered) held = true;
      fetchMessage(message, ordered);
      return ordered;
    }
    if ('id' in message) settle(message);
    else if ('event' in message) dispatchEvent(message.event, message.payload);
    else if ('channel' in message) deliverChannel(message.channel, message.message);
    else if ('shell' in message) shellMessage(message);
    return false;
  }

  // A listing whose entries came as columns keeps them as its "columns" (not enumerable, so not
  // copied with the listing) and makes its entries of them only when they are first read.
  const kinds = ['dir', 'file', 'package', 'other'];
  function withColumns(listing, columns) {
    const settle = (entries) =>
      Object.defineProperty(listing, 'entries', { value: entries, writable: true, enumerable: true, configurable: true });
    Object.defineProperty(listing, 'columns', { value: columns, configurable: true });
    Object.defineProperty(listing, 'entries', {
      enumerable: true,
      configurable: true,
      get: () => settle(entriesOf(listing.path, columns)).entries,
      set: settle,
    });
  }

  function entriesOf(folder, columns) {
    const prefix = folder.endsWith('/') ? folder : `${folder}/`;
    const odd = new Map();
    columns.oddIndices.forEach((index, at) => odd.set(index, columns.oddPaths[at]));
    const entries = new Array(columns.count);
    for (let index = 0; index < columns.count; index += 1) {
      const name = columns.names.slice(columns.starts[index], columns.starts[index + 1] - 1);
      const flags = columns.flags[index];
      const modified = columns.modified[index];
      const created = columns.created[index];
      entries[index] = {
        name,
        path: odd.get(index) ?? prefix + name,
        kind: kinds[columns.kind[index]],
        size: columns.size[index],
        modified: Number.isNaN(modified) ? null : modified,
        created: Number.isNaN(created) ? null : created,
        hidden: (flags & 1) !== 0,
        symlink: (flags & 2) !== 0,
        readonly: (flags & 4) !== 0,
        extension: columns.extensions[columns.extension[index]],
      };
    }
    return entries;
  }

  // A listing is asked for as its columns, as the desktop window's extension hands it over: the
  // page then neither fetches nor parses some 200 bytes of text per entry. Any other text comes as
  // it is.
  const columnsType = 'application/vnd.korvel.listing-columns';

  async function fetchMessage({ url, token }, ordered) {
    let text = null;
    let columns;
    try {
      const withToken = typeof token === 'string';
      let address = `${url}?window=${encodeURIComponent(windowLabel)}&form=columns`;
      if (withToken) address += `&token=${encodeURIComponent(token)}`;
      const response = await fetch(address, { cache: 'no-store', credentials: withToken ? 'omit' : 'same-origin' });
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
      if (response.headers.get('content-type') === columnsType) ({ text, columns } = readColumns(await response.arrayBuffer()));
      else text = await response.text();
    } catch (error) {
      // The text is lost: whatever it answered would never be answered.
      console.error(`Korvel could not fetch a message from the shell: ${error}`);
      failPending(connectionLost);
    }
    // A callback that throws must not hold the texts behind it for good.
    try {
      const message = text === null ? null : parsed(text);
      if (message !== null) handle(message, columns);
    } finally {
      if (ordered) tasks.port2.postMessage(null);
    }
  }

  // The serve host's body of a listing's columns: a header of six counts, the typed columns, then
  // the texts (the answer without its entries, the names, the odd paths and the extensions, these
  // last each followed by a NUL). The typed arrays are views of the buffer; a body cut short
  // throws.
  function readColumns(buffer) {
    const [count, oddCount, restBytes, namesBytes, oddPathsBytes, extensionsBytes] = new Uint32Array(buffer, 0, 6);
    let at = 24;
    const view = (Type, length) => {
      const array = new Type(buffer, at, length);
      at += array.byteLength;
      return array;
    };
    const decoder = new TextDecoder();
    const text = (length) => {
      const value = decoder.decode(new Uint8Array(buffer, at, length));
      at += length;
      return value;
    };
    const list = (length) => text(length).split('\0').slice(0, -1);
    const size = view(Float64Array, count);
    const modified = view(Float64Array, count);
    const created = view(Float64Array, count);
    const starts = view(Uint32Array, count + 1);
    const extension = view(Uint32Array, count);
    const oddIndices = view(Uint32Array, oddCount);
    const kind = view(Uint8Array, count);
    const flags = view(Uint8Array, count);
    const rest = text(restBytes);
    const names = text(namesBytes);
    const oddPaths = list(oddPathsBytes);
    const extensions = list(extensionsBytes);
    if (at !== buffer.byteLength) throw new Error('a listing of an unknown form');
    const columns = { count, names, starts, oddIndices, oddPaths, extensions, extension, kind, flags, size, modified, created };
    return { text: rest, columns };
  }

  function handOn() {
    if (inbox.length === 0) {
      held = false;
      return;
    }
    let began = false;
    try {
      began = handle(...inbox.shift());
    } finally {
      if (!began) tasks.port2.postMessage(null);
    }
  }

  function settle(message) {
    const request = pending.get(message.id);
    if (!request) return;
    pending.delete(message.id);
    if ('err' in message) request.reject(message.err);
    else request.resolve(message.ok);
  }

  function dispatchEvent(name, payload) {
    const callbacks = listeners.get(name);
    if (!callbacks) return;
    for (const { callback } of [...callbacks.values()]) {
      try {
        callback(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function deliverChannel(id, message) {
    const channel = channels.get(id);
    if (channel && typeof channel.onmessage === 'function') channel.onmessage(message);
  }

  function answer(ask, value) {
    transport.send(JSON.stringify({ answer: ask, value }));
  }

  function shellMessage(message) {
    switch (message.shell) {
      case 'open-window':
        return openWindow(message);
      case 'focus':
        return window.focus();
      case 'close':
        return closeWindow();
      case 'message':
        return showMessage(message.options || {}).then((value) => answer(message.ask, value));
      case 'menu':
        return showMenu(message.menu, message.at).then((value) => answer(message.ask, value));
      case 'unreadable':
        // The shell could not tell which call the text was: none of them will be answered.
        return failPending(`Korvel could not read a request of this page: ${message.message}`);
    }
  }

  // ---- The bridge object -------------------------------------------------------------------

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextRequest++;
      pending.set(id, { resolve, reject });
      const request = args === undefined ? { id, cmd } : { id, cmd, args };
      transport.send(JSON.stringify(request));
    });
  }

  // The callback is in place before the shell answers, so an event sent right after the shell
  // registered the listener is not missed. A connection lost meanwhile takes no listener away: the
  // page asks again once it is back.
  let nextLocal = 1;
  async function listen(event, callback) {
    const local = `local-${nextLocal++}`;
    if (!listeners.has(event)) listeners.set(event, new Map());
    const callbacks = listeners.get(event);
    const listener = { callback, id: null, asking: false };
    callbacks.set(local, listener);
    try {
      await register(event, listener);
    } catch (error) {
      if (error !== connectionLost) {
        callbacks.delete(local);
        throw error;
      }
    }
    return async () => {
      if (!callbacks.delete(local)) return;
      const { id } = listener;
      listener.id = null;
      if (id !== null) await invoke('plugin:event|unlisten', { event, id });
    };
  }

  async function register(event, listener) {
    listener.asking = true;
    try {
      const id = await invoke('plugin:event|listen', { event });
      listener.id = id;
      // Let go meanwhile: the shell's listener goes too.
      if (![...(listeners.get(event)?.values() ?? [])].includes(listener)) {
        listener.id = null;
        invoke('plugin:event|unlisten', { event, id }).catch(() => {});
      }
    } finally {
      listener.asking = false;
    }
  }

  function channel(onmessage) {
    const id = nextChannel++;
    const created = {
      id,
      onmessage,
      close() {
        channels.delete(id);
      },
      toJSON() {
        return { __channel: id };
      },
    };
    channels.set(id, created);
    return created;
  }

  window.__KORVEL__ = {
    windowLabel,
    host,
    invoke,
    listen,
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload: payload ?? null }),
    emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload: payload ?? null }),
    channel,
    localFileUrl: (path) =>
      isDesktop ? `asset://localhost/${encodeURIComponent(path)}` : `/local?path=${encodeURIComponent(path)}`,
    receive,
  };

  // ---- Windows (serve host) ------------------------------------------------------------------

  function openWindow({ label, url, width, height }) {
    const opened = window.open(url, `korvel-${label}`, `popup,width=${width},height=${height}`);
    if (opened) return;
    // A blocked pop-up: the user opens it with a click of their own.
    const link = element('a', 'korvel-open-window', 'Open the window');
    link.href = url;
    link.target = `korvel-${label}`;
    link.addEventListener('click', () => link.remove());
    document.body.appendChild(link);
  }

  function closeWindow() {
    transport.close();
    window.close();
    // A page the script did not open cannot close itself: what it still shows is stale and takes
    // no keys, so it is covered and says how to go on.
    showNotice('korvel-closed', 'This window was closed.', 'Reload the page to open it again.');
  }

  // Covers the whole page, which no longer reaches Korvel, with what happened and a way on.
  function showNotice(className, title, detail) {
    for (const shown of document.body.children) shown.inert = true;
    const backdrop = element('div', `korvel-notice ${className}`);
    const card = element('div', 'korvel-notice-card');
    card.setAttribute('role', 'alertdialog');
    card.setAttribute('aria-modal', 'true');
    const heading = element('h2', 'korvel-dialog-title', title);
    heading.id = 'korvel-notice-title';
    card.setAttribute('aria-labelledby', heading.id);
    card.appendChild(heading);
    card.appendChild(element('p', 'korvel-dialog-message', detail));
    const buttons = element('div', 'korvel-dialog-buttons');
    const reload = element('button', 'korvel-dialog-ok', 'Reload');
    reload.addEventListener('click', () => window.location.reload());
    buttons.appendChild(reload);
    card.appendChild(buttons);
    backdrop.appendChild(card);
    document.body.appendChild(backdrop);
    reload.focus();
  }

  // ---- alert, confirm and in-page message dialogs -----------------------------------------

  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: String(message ?? ''), kind: 'info' }).catch(() => {});
  };
  window.confirm = (message) =>
    invoke('plugin:dialog|message', { message: String(message ?? ''), kind: 'warning', buttons: 'OkCancel' })
      .then((value) => value === true)
      .catch(() => false);

  // Answers true for OK, false for Cancel or Escape.
  function showMessage(options) {
    return new Promise((resolve) => {
      const backdrop = element('div', 'korvel-dialog-backdrop');
      const dialog = element('div', 'korvel-dialog');
      dialog.setAttribute('role', 'alertdialog');
      dialog.setAttribute('aria-modal', 'true');
      if (options.title) {
        const title = element('h2', 'korvel-dialog-title', String(options.title));
        title.id = 'korvel-dialog-title';
        dialog.setAttribute('aria-labelledby', title.id);
        dialog.appendChild(title);
      }
      dialog.appendChild(element('p', 'korvel-dialog-message', String(options.message ?? '')));
      const buttons = element('div', 'korvel-dialog-buttons');
      const withCancel = options.buttons === 'OkCancel' || options.buttons === 'YesNo' || options.cancelLabel;
      let cancel = null;
      const finish = (value) => {
        document.removeEventListener('keydown', onKey, true);
        backdrop.remove();
        resolve(value);
      };
      if (withCancel) {
        cancel = element('button', 'korvel-dialog-cancel', options.cancelLabel || (options.buttons === 'YesNo' ? 'No' : 'Cancel'));
        cancel.addEventListener('click', () => finish(false));
        buttons.appendChild(cancel);
      }
      // A choice that cannot be undone is drawn as a danger, not as the accent.
      const destructive = Boolean(cancel) && options.cancelDefault === true;
      const ok = element('button', destructive ? 'korvel-dialog-ok korvel-dialog-danger' : 'korvel-dialog-ok',
        options.okLabel || (options.buttons === 'YesNo' ? 'Yes' : 'OK'));
      ok.addEventListener('click', () => finish(true));
      buttons.appendChild(ok);
      dialog.appendChild(buttons);
      backdrop.appendChild(dialog);
      const onKey = (event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          finish(false);
        }
      };
      document.addEventListener('keydown', onKey, true);
      document.body.appendChild(backdrop);
      // A question whose answer cannot be undone leaves Enter on Cancel.
      (destructive ? cancel : ok).focus();
    });
  }

  // ---- Drag regions (desktop host) ----------------------------------------------------------

  document.addEventListener('mousedown', (event) => {
    if (!host.dragRegions || event.button !== 0) return;
    const region = event.target instanceof Element && event.target.closest('[data-korvel-drag-region]');
    if (!region || event.target !== region) return;
    if (event.detail === 2) invoke('plugin:window|internal_toggle_maximize').catch(() => {});
    else invoke('plugin:window|start_dragging').catch(() => {});
  });

  // ---- In-page menus ---------------------------------------------------------------------------

  let pointer = { x: 0, y: 0 };
  document.addEventListener('contextmenu', (event) => (pointer = { x: event.clientX, y: event.clientY }), true);
  document.addEventListener('mousedown', (event) => (pointer = { x: event.clientX, y: event.clientY }), true);

  // "&&" shows as "&"; a single "&" marks a mnemonic and is not shown.
  function menuText(text) {
    return String(text || '').replace(/&&|&/g, (match) => (match === '&&' ? '&' : ''));
  }

  // "CmdOrCtrl+Shift+T" as this system labels chords: "Ctrl+Shift+T".
  function chordLabel(accelerator) {
    if (!accelerator) return '';
    const names = {
      cmdorctrl: 'Ctrl', commandorcontrol: 'Ctrl', ctrl: 'Ctrl', control: 'Ctrl', cmd: 'Super', command: 'Super',
      super: 'Super', meta: 'Super', alt: 'Alt', option: 'Alt', altgr: 'AltGr', shift: 'Shift',
    };
    // Key codes as the interface writes them: "KeyI", "Digit0", "Comma".
    const keys = {
      Plus: '+', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Period: '.', Comma: ',', Slash: '/',
      Semicolon: ';', Quote: "'", Backquote: '`', Backslash: '\\',
    };
    const key = (part) => keys[part] || part.replace(/^(?:Key([A-Z])|Digit([0-9]))$/, (_, letter, digit) => letter || digit);
    return accelerator
      .split('+')
      .map((part) => names[part.toLowerCase()] || (part.length === 1 ? part.toUpperCase() : key(part)))
      .join('+');
  }

  const predefinedActions = {
    Copy: () => document.execCommand('copy'),
    Cut: () => document.execCommand('cut'),
    Paste: () => document.execCommand('paste'),
    SelectAll: () => document.execCommand('selectAll'),
    Undo: () => document.execCommand('undo'),
    Redo: () => document.execCommand('redo'),
    CloseWindow: () => invoke('plugin:window|close').catch(() => {}),
  };

  // Answers the chosen item's id, or null when the menu closes without a choice.
  function showMenu(menu, at) {
    return new Promise((resolve) => {
      const layer = element('div', 'korvel-menu-layer');
      const finish = (value) => {
        document.removeEventListener('keydown', onKey, true);
        layer.remove();
        resolve(value);
      };
      layer.addEventListener('mousedown', (event) => {
        if (event.target === layer) finish(null);
      });
      layer.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        if (event.target === layer) finish(null);
      });
      const position = at && typeof at.x === 'number' ? at : pointer;
      const root = buildMenu(menu.items || [], finish);
      layer.appendChild(root);
      document.body.appendChild(layer);
      place(root, position.x, position.y);
      const onKey = (event) => menuKey(event, layer, finish);
      document.addEventListener('keydown', onKey, true);
      const first = root.querySelector('[role^="menuitem"]:not([aria-disabled="true"])');
      if (first) first.focus();
    });
  }

  function buildMenu(items, finish) {
    const list = element('div', 'korvel-menu');
    list.setAttribute('role', 'menu');
    for (const item of items) {
      if (item.kind === 'Predefined' && item.predefined === 'Separator') {
        list.appendChild(element('div', 'korvel-menu-separator')).setAttribute('role', 'separator');
        continue;
      }
      const row = element('div', 'korvel-menu-item');
      row.tabIndex = -1;
      row.dataset.menuId = item.id;
      const isCheck = item.kind === 'CheckMenuItem';
      row.setAttribute('role', isCheck ? 'menuitemcheckbox' : 'menuitem');
      if (isCheck) row.setAttribute('aria-checked', String(Boolean(item.checked)));
      if (!item.enabled) row.setAttribute('aria-disabled', 'true');
      const mark = row.appendChild(element('span', 'korvel-menu-check', isCheck && item.checked ? '✓' : ''));
      if (!isCheck && typeof item.icon === 'string' && item.icon !== '') {
        const icon = mark.appendChild(element('img', 'korvel-menu-icon'));
        icon.alt = '';
        icon.draggable = false;
        icon.src = window.__KORVEL__.localFileUrl(item.icon);
        // An icon that cannot be loaded leaves the place empty rather than a broken picture.
        icon.addEventListener('error', () => icon.remove());
      }
      row.appendChild(element('span', 'korvel-menu-text', menuText(item.text)));
      const isSubmenu = item.kind === 'Submenu';
      row.appendChild(element('span', 'korvel-menu-accelerator', isSubmenu ? '›' : chordLabel(item.accelerator)));
      if (isSubmenu) {
        row.setAttribute('aria-haspopup', 'menu');
        const sub = buildMenu(item.items || [], finish);
        sub.hidden = true;
        row.appendChild(sub);
        row.addEventListener('mouseenter', () => openSubmenu(row));
        row.addEventListener('mouseleave', () => (sub.hidden = true));
      } else {
        row.addEventListener('mouseenter', () => row.focus());
        row.addEventListener('click', (event) => {
          event.stopPropagation();
          if (!item.enabled) return;
          if (item.kind === 'Predefined' && predefinedActions[item.predefined]) {
            finish(null);
            predefinedActions[item.predefined]();
            return;
          }
          finish(item.id);
        });
      }
      list.appendChild(row);
    }
    return list;
  }

  function openSubmenu(row) {
    const sub = row.querySelector(':scope > .korvel-menu');
    if (!sub) return;
    sub.hidden = false;
    const box = row.getBoundingClientRect();
    place(sub, box.right - 2, box.top - 4, box.left);
    row.focus();
  }

  // Keeps a menu inside the window, flipping it to the left (of `flipX`) or upwards when needed.
  function place(menu, x, y, flipX) {
    menu.style.left = '0px';
    menu.style.top = '0px';
    const { width, height } = menu.getBoundingClientRect();
    let left = x;
    if (left + width > window.innerWidth) left = Math.max(0, (flipX ?? x) - width);
    let top = y;
    if (top + height > window.innerHeight) top = Math.max(0, window.innerHeight - height);
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
  }

  function menuKey(event, layer, finish) {
    const current = document.activeElement && document.activeElement.closest('.korvel-menu-item');
    const menu = current ? current.parentElement : layer.querySelector('.korvel-menu');
    const rows = [...menu.children].filter((row) => row.classList.contains('korvel-menu-item'));
    const index = rows.indexOf(current);
    const handled = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    if (event.key === 'Escape') {
      handled();
      finish(null);
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      handled();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      const next = rows[(index + step + rows.length) % rows.length];
      if (next) next.focus();
    } else if (event.key === 'ArrowRight' && current && current.getAttribute('aria-haspopup')) {
      handled();
      openSubmenu(current);
      const first = current.querySelector(':scope > .korvel-menu > .korvel-menu-item');
      if (first) first.focus();
    } else if (event.key === 'ArrowLeft' && menu.parentElement.classList.contains('korvel-menu-item')) {
      handled();
      menu.hidden = true;
      menu.parentElement.focus();
    } else if ((event.key === 'Enter' || event.key === ' ') && current) {
      handled();
      if (current.getAttribute('aria-haspopup')) openSubmenu(current);
      else current.click();
    }
  }

  // ---- Helpers and the look of what this script draws ---------------------------------------

  function element(tag, className, text) {
    const made = document.createElement(tag);
    made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  const style = document.createElement('style');
  style.textContent = `
    /* Light or dark as the window's scheme is, like the interface's own dialogs. */
    :root { --korvel-page-bg: #fff; --korvel-page-fg: #1c1e22; --korvel-page-line: rgba(0,0,0,0.12);
      --korvel-page-button: #e9ebef; --korvel-page-shadow: rgba(15,23,42,0.18); }
    @media (prefers-color-scheme: dark) {
      :root { --korvel-page-bg: #2b2d31; --korvel-page-fg: #e8e8ea; --korvel-page-line: rgba(255,255,255,0.12);
        --korvel-page-button: #45474d; --korvel-page-shadow: rgba(0,0,0,0.4); }
    }
    .korvel-menu-layer { position: fixed; inset: 0; z-index: 2147483000; }
    .korvel-menu { position: fixed; min-width: 180px; padding: 4px; border-radius: 8px;
      background: var(--korvel-menu-bg, var(--korvel-page-bg)); color: var(--korvel-menu-fg, var(--korvel-page-fg));
      border: 1px solid var(--korvel-page-line); box-shadow: 0 8px 24px var(--korvel-page-shadow);
      font: 13px system-ui, sans-serif; user-select: none; }
    .korvel-menu-item { position: relative; display: grid; grid-template-columns: 16px 1fr auto;
      gap: 8px; align-items: center; padding: 4px 10px; border-radius: 5px; outline: none; cursor: default; }
    .korvel-menu-item:focus { background: var(--korvel-accent, #3d6fd9); color: #fff; }
    .korvel-menu-item[aria-disabled="true"] { opacity: 0.45; }
    .korvel-menu-check { display: flex; align-items: center; justify-content: center; }
    .korvel-menu-icon { width: 16px; height: 16px; object-fit: contain; }
    .korvel-menu-text { white-space: pre; }
    .korvel-menu-accelerator { opacity: 0.7; font-size: 12px; }
    .korvel-menu-separator { height: 1px; margin: 4px 6px; background: var(--korvel-page-line); }
    .korvel-dialog-backdrop { position: fixed; inset: 0; z-index: 2147483001; display: grid;
      place-items: center; background: rgba(0,0,0,0.35); }
    .korvel-dialog { max-width: 420px; padding: 18px 20px; border-radius: 10px; background: var(--korvel-page-bg);
      color: var(--korvel-page-fg); font: 13px system-ui, sans-serif; box-shadow: 0 12px 32px var(--korvel-page-shadow); }
    .korvel-dialog-title { margin: 0 0 8px; font-size: 14px; white-space: pre-wrap; }
    .korvel-dialog-message { margin: 0 0 16px; white-space: pre-wrap; }
    .korvel-dialog-buttons { display: flex; justify-content: flex-end; gap: 8px; }
    .korvel-dialog-buttons button { min-width: 72px; padding: 5px 12px; border-radius: 6px; border: 0; }
    .korvel-dialog-ok { background: var(--korvel-accent, #3d6fd9); color: #fff; }
    .korvel-dialog-ok.korvel-dialog-danger { background: var(--danger, #e5484d); }
    .korvel-dialog-cancel { background: var(--korvel-page-button); color: var(--korvel-page-fg); }
    .korvel-open-window { position: fixed; right: 16px; bottom: 16px; z-index: 2147483002;
      padding: 8px 12px; border-radius: 8px; background: var(--korvel-page-bg); color: var(--korvel-page-fg);
      border: 1px solid var(--korvel-page-line); font: 13px system-ui, sans-serif; }
    .korvel-notice { position: fixed; inset: 0; z-index: 2147483002; display: grid; place-items: center;
      background: rgba(0,0,0,0.35); }
    .korvel-notice-card { max-width: 420px; padding: 18px 20px; border-radius: 10px; background: var(--korvel-page-bg);
      color: var(--korvel-page-fg); font: 13px system-ui, sans-serif; box-shadow: 0 12px 32px var(--korvel-page-shadow); }
  `;
  (document.head || document.documentElement).appendChild(style);
})();
