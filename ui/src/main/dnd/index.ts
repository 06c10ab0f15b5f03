import { isMac } from '../../shared/platform';
import { api, bridge } from '../../shared/services';
import { showDropMenu } from '../menus';
import { app, jobs } from '../stores/main-window';
import { DragController } from './drag.svelte';

// The main window's one drag controller.
export const drag = new DragController({
  page: {
    elementAt: (x, y) => document.elementFromPoint(x, y),
    addListener: (type, listener) => window.addEventListener(type, listener, true),
    removeListener: (type, listener) => window.removeEventListener(type, listener, true),
    devicePixelRatio: () => window.devicePixelRatio,
  },
  mac: isMac,
  renaming: () => app.renaming !== null,
  startJob: (spec) => jobs.start(spec),
  pin: (items) => app.pin(items),
  stat: (path) => api.stat(path),
  showTab: (side, index) => app.showTab(side, index),
  dropMenu: showDropMenu,
  listen: (event, handler) => bridge.listen(event, handler),
});
