// Run in the page of either host (the text of an async function): records the page's own list_dir
// requests in `window.asked` and gives `window.lookUp(args)`, which asks the back end unrecorded.
export const spyListings = `async () => {
  const shell = window.__KORVEL__;
  const invoke = shell.invoke;
  window.asked = [];
  window.lookUp = (args) => invoke.call(shell, 'list_dir', args);
  shell.invoke = function (cmd, args) {
    if (cmd === 'list_dir') window.asked.push(args);
    return invoke.apply(this, arguments);
  };
}`;
