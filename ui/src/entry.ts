import { mount } from 'svelte';
import { rootFor } from './shared/window';

declare global {
  interface Window {
    __KORVEL__?: { windowLabel?: string };
  }
}

const target = document.getElementById('app');
if (target) {
  const label = window.__KORVEL__?.windowLabel;
  if (rootFor(label) === 'settings') {
    const { default: Settings } = await import('./settings/SettingsRoot.svelte');
    mount(Settings, { target });
  } else {
    const { default: Main } = await import('./main/MainRoot.svelte');
    mount(Main, { target });
  }
}
