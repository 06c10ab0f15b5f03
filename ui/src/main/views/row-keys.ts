// Names that are not UTF-8 show with U+FFFD, so two items of one folder can show as the same path.
// A list keyed by path keys each later occurrence with its count as well, never twice alike.
export function rowKeys(items: readonly { path: string }[]): string[] {
  const seen = new Map<string, number>();
  return items.map(({ path }) => {
    const before = seen.get(path) ?? 0;
    seen.set(path, before + 1);
    return before === 0 ? path : `${path}\u0000${before}`;
  });
}
