import { formatCount } from '../../shared/format';

// The one entry's name in quotation marks, or the count of entries.
export function itemsPhrase(entries: readonly { name: string }[]): string {
  return entries.length === 1 ? `“${entries[0].name}”` : formatCount(entries.length, 'item');
}

// The first of name, "stem 2.ext", "stem 3.ext", … that no listed entry has, ignoring case.
export function freeNameAmong(taken: Iterable<string>, name: string, folder: boolean): string {
  const used = new Set([...taken].map((item) => item.toLowerCase()));
  if (!used.has(name.toLowerCase())) return name;
  const dot = folder ? -1 : name.lastIndexOf('.');
  const [stem, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  for (let number = 2; ; number += 1) {
    const candidate = `${stem} ${number}${extension}`;
    if (!used.has(candidate.toLowerCase())) return candidate;
  }
}
