import { normalizeError } from '../../shared/errors';
import type { BackendApi } from '../../shared/api';
import type { Entry } from '../../shared/types';
import type { AppStore } from '../stores/app.svelte';
import type { Pane } from '../stores/pane.svelte';

// Commits an inline rename: nothing for an empty or unchanged name, else renames, refreshes the
// pane and selects the renamed item.
export async function commitInlineRename(
  app: AppStore,
  api: BackendApi,
  pane: Pane,
  entry: Entry,
  text: string,
): Promise<void> {
  app.renaming = null;
  const name = text.trim();
  if (name === '' || name === entry.name) return;
  try {
    const renamed = await api.rename(entry.path, name);
    await pane.refresh();
    pane.select(renamed.path);
  } catch (failure) {
    app.error(normalizeError(failure));
  }
}
