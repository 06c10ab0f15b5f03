// The settings window's contract with the tests and its own press handling.

// On each command's row of the keyboard list: the command's name.
export const commandAttr = 'data-command';
// On a chip's key button, an add button and the recording chip: a press there keeps the recording.
export const recordTargetAttr = 'data-record-target';
// On the window's root: the current tab's id.
export const currentTabAttr = 'data-settings-tab';
// On a chip's key button: its chord.
export const chordAttr = 'data-chord';
