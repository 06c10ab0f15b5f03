// A name cut short with "…" shows in full as its tooltip; one that fits keeps whatever tooltip
// the element has of its own (none, for a list row's name).
export function fullNameOnHover(node: HTMLElement, name: string): { update(next: string): void; destroy(): void } {
  let current = name;
  const enter = (): void => {
    if (node.scrollWidth > node.clientWidth) node.title = current;
    else node.removeAttribute('title');
  };
  node.addEventListener('mouseenter', enter);
  return {
    update(next: string) {
      current = next;
    },
    destroy() {
      node.removeEventListener('mouseenter', enter);
    },
  };
}
