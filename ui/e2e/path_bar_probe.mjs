// What a path bar shows, measured in the page (it runs there, so it uses nothing from outside):
// which crumbs are hidden, whether the current folder's name is whole, the room the bar has and
// the natural width of each crumb.
export function crumbsShown(crumbs) {
  const groups = [...crumbs.querySelectorAll('.group')];
  const name = groups.at(-1).querySelector('.name');
  const box = crumbs.getBoundingClientRect();
  const nameBox = name.getBoundingClientRect();
  const widths = groups.map((group) => {
    const natural = group.cloneNode(true);
    natural.style.cssText = 'position: absolute; visibility: hidden; display: flex; flex: none; width: max-content;';
    crumbs.append(natural);
    const width = natural.getBoundingClientRect().width;
    natural.remove();
    return width;
  });
  return {
    hidden: groups.map((group) => getComputedStyle(group).display === 'none'),
    text: name.textContent,
    whole: name.scrollWidth <= name.clientWidth && nameBox.left >= box.left - 0.5 && nameBox.right <= box.right + 0.5,
    room: box.width,
    widths,
  };
}
