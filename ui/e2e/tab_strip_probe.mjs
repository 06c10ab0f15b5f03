// What a side's tab strip shows, measured in the page (it runs there, so it uses nothing from
// outside): the tabs' widths, the room they share, and whether the current tab and New Tab are
// wholly in view: inside the strip's box, and the topmost element at both of their ends (the
// splitters' grab areas aside, which are transparent and reach over the panes' edges).
export function tabsShown(strip) {
  const box = strip.getBoundingClientRect();
  const tabs = [...strip.querySelectorAll('[role="tab"]')];
  const current = strip.querySelector('[role="tab"][aria-selected="true"]');
  const add = strip.querySelector('button[aria-label="New Tab"]');
  const seen = (element) => {
    const own = element.getBoundingClientRect();
    const inside = own.left >= box.left - 0.5 && own.right <= box.right + 0.5 && own.top >= box.top - 0.5 && own.bottom <= box.bottom + 0.5;
    const middle = own.top + own.height / 2;
    const topmost = (x) => document.elementsFromPoint(x, middle).find((each) => !each.closest('[role="separator"]'));
    const atEnds = [own.left + 1, own.right - 1].every((x) => element.contains(topmost(x)));
    return inside && atEnds;
  };
  const widths = tabs.map((tab) => tab.getBoundingClientRect().width);
  return {
    count: tabs.length,
    height: current.getBoundingClientRect().height,
    index: tabs.indexOf(current),
    widths,
    room: box.width - add.getBoundingClientRect().width,
    current: seen(current),
    newTab: seen(add),
  };
}

// The checks every test makes of a probe's answer: the current tab and New Tab are in view, the
// tabs are 26 px high, equally wide and at least 64 px each, and fill the room when they fit.
export function tabsProblems(shown) {
  const problems = [];
  if (!shown.current) problems.push('the current tab is not wholly in view');
  if (!shown.newTab) problems.push('New Tab is not wholly in view');
  const narrowest = Math.min(...shown.widths);
  const widest = Math.max(...shown.widths);
  if (narrowest < 63.5) problems.push(`a tab is ${narrowest} px wide`);
  if (widest - narrowest > 1) problems.push('the tabs are not equally wide');
  // A scroll bar drawn under the tabs would take from their height.
  if (Math.abs(shown.height - 26) > 0.5) problems.push(`the tabs are ${shown.height} px high`);
  const total = shown.widths.reduce((sum, width) => sum + width, 0);
  if (shown.count * 64 <= shown.room && Math.abs(total - shown.room) > 1) problems.push(`the tabs take ${total} of ${shown.room} px`);
  return problems;
}
