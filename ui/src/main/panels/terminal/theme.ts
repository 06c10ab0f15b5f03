import type { ITheme } from '@xterm/xterm';

// The terminal's colours: an ANSI palette per colour scheme, the rest from the page's theme.

type Palette = Required<
  Pick<
    ITheme,
    | 'black' | 'red' | 'green' | 'yellow' | 'blue' | 'magenta' | 'cyan' | 'white'
    | 'brightBlack' | 'brightRed' | 'brightGreen' | 'brightYellow' | 'brightBlue' | 'brightMagenta' | 'brightCyan' | 'brightWhite'
  >
>;

export const darkPalette: Palette = {
  black: '#3a3d45',
  red: '#ff6b6b',
  green: '#3fbf72',
  yellow: '#e5c07b',
  blue: '#5c9cff',
  magenta: '#c678dd',
  cyan: '#56b6c2',
  white: '#d7dae0',
  brightBlack: '#6b7080',
  brightRed: '#ff8787',
  brightGreen: '#5fd38d',
  brightYellow: '#f0d58c',
  brightBlue: '#7fb2ff',
  brightMagenta: '#d79ef0',
  brightCyan: '#7fd0da',
  brightWhite: '#ffffff',
};

export const lightPalette: Palette = {
  black: '#1c1e22',
  red: '#c4282d',
  green: '#1f7a43',
  yellow: '#8a6100',
  blue: '#1f5bd9',
  magenta: '#9b2fb0',
  cyan: '#0f7c8c',
  white: '#6b7080',
  brightBlack: '#5c6270',
  brightRed: '#e5484d',
  brightGreen: '#2f9e5b',
  brightYellow: '#a87700',
  brightBlue: '#2f6bff',
  brightMagenta: '#b44cc9',
  brightCyan: '#1693a5',
  brightWhite: '#9aa0ad',
};

// The accent at about 35 % opacity; only "#rrggbb" can take an alpha pair.
export function selectionColor(accent: string): string {
  return /^#[0-9a-fA-F]{6}$/.test(accent) ? `${accent}59` : 'rgba(47, 107, 255, 0.35)';
}

// Reads a theme variable of the page, trimmed; empty when it is not set.
export type ThemeVariable = (name: string) => string;

export function terminalTheme(variable: ThemeVariable, dark: boolean): ITheme {
  const value = (name: string, fallback: string) => variable(name) || fallback;
  const accent = value('--accent', '#2f6bff');
  return {
    ...(dark ? darkPalette : lightPalette),
    background: value('--bg', dark ? '#1b1c20' : '#ffffff'),
    foreground: value('--text', dark ? '#e9eaee' : '#1c1e22'),
    cursor: accent,
    cursorAccent: value('--bg', '#ffffff'),
    selectionBackground: selectionColor(accent),
  };
}

export function monoFont(variable: ThemeVariable): string {
  return variable('--mono') || 'monospace';
}

// The page's own variables, from the root element.
export function pageVariable(name: string): string {
  if (typeof document === 'undefined') return '';
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}
