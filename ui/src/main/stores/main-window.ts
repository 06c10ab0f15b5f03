import { api, bridge, prefs } from '../../shared/services';
import { pageStorage } from '../../shared/storage';
import { AppStore } from './app.svelte';
import { ModalStore } from './modal.svelte';

// The main window's stores, made with its page; the settings window never loads this module.
export const app = new AppStore({ api, bridge, prefs, storage: pageStorage() });

export const modal = new ModalStore();
