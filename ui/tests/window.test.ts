import { describe, expect, it } from 'vitest';
import { rootFor } from '../src/shared/window';

describe('rootFor', () => {
  it.each([
    ['settings', 'settings'],
    ['main', 'main'],
    [undefined, 'main'],
    ['Settings', 'main'],
  ] as const)('%s shows the %s root', (label, root) => {
    expect(rootFor(label)).toBe(root);
  });
});
