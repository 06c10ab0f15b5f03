import { mount } from 'svelte';
import { hasShell, isMac } from './shared/platform';
import { keepFieldHistories } from './shared/text-fields';
import { rootClasses, rootForPage } from './shared/window';

const target = document.getElementById('app');
if (target) {
  const root = rootForPage({
    hasShell,
    windowLabel: window.__KORVEL__?.windowLabel,
    hash: location.hash,
  });
  const classes = rootClasses(isMac, hasShell, root);
  document.documentElement.classList.toggle('mac', classes.mac);
  document.documentElement.classList.toggle('vibrant', classes.vibrant);
  keepFieldHistories(document, isMac);
  if (root === 'settings') {
    const { default: Settings } = await import('./settings/SettingsWindow.svelte');
    mount(Settings, { target });
  } else {
    const { default: Main } = await import('./main/MainRoot.svelte');
    mount(Main, { target });
  }
}
