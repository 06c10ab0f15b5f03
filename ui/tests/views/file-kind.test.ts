import { describe, expect, it } from 'vitest';
import { fileKind, kindLabel, previewKind } from '../../src/main/common/file-kind';
import type { Entry } from '../../src/shared/types';

function entry(name: string, kind: Entry['kind'] = 'file', symlink = false): Entry {
  const dot = name.lastIndexOf('.');
  return {
    name,
    path: `/t/${name}`,
    kind,
    size: 0,
    modified: null,
    created: null,
    hidden: name.startsWith('.'),
    symlink,
    readonly: false,
    extension: dot > 0 ? name.slice(dot + 1) : '',
  };
}

describe('fileKind and kindLabel', () => {
  it.each([
    ['Photos', 'dir', false, 'folder', 'Folder'],
    ['Linked', 'dir', true, 'folder', 'Folder alias'],
    ['Mail.app', 'package', false, 'app', 'Application'],
    ['Thing.bundle', 'package', false, 'bundle', 'Bundle'],
    ['gone', 'other', true, 'broken', 'Broken alias'],
    ['fifo', 'other', false, 'file', 'Document'],
    ['README', 'file', false, 'file', 'Document'],
    ['Makefile', 'file', false, 'code', 'Source file'],
    ['Dockerfile', 'file', false, 'code', 'Source file'],
    ['photo.HEIC', 'file', false, 'image', 'HEIC image'],
    ['main.rs', 'file', false, 'code', 'RS source file'],
    ['paper.pdf', 'file', false, 'pdf', 'PDF document'],
    ['notes.txt', 'file', false, 'text', 'TXT text'],
    ['song.flac', 'file', false, 'audio', 'FLAC audio'],
    ['clip.mkv', 'file', false, 'video', 'MKV video'],
    ['a.tar.gz', 'file', false, 'archive', 'GZ archive'],
    ['book.epub', 'file', false, 'doc', 'EPUB document'],
    ['sums.ods', 'file', false, 'sheet', 'ODS spreadsheet'],
    ['talk.key', 'file', false, 'slides', 'KEY presentation'],
    ['tool.AppImage', 'file', false, 'disk', 'APPIMAGE disk image'],
    ['face.woff2', 'file', false, 'font', 'WOFF2 font'],
    ['lib.so', 'file', false, 'exec', 'SO executable'],
    ['data.xyz', 'file', false, 'file', 'XYZ file'],
  ] as const)('%s (%s) is %s, “%s”', (name, kind, symlink, expectedKind, label) => {
    const item = entry(name, kind, symlink);
    expect(fileKind(item)).toBe(expectedKind);
    expect(kindLabel(item)).toBe(label);
  });
});

describe('previewKind', () => {
  it.each([
    ['a.png', 'image'],
    ['a.heic', 'none'],
    ['a.psd', 'none'],
    ['a.tiff', 'none'],
    ['a.mp4', 'video'],
    ['a.mkv', 'none'],
    ['a.opus', 'audio'],
    ['a.wma', 'none'],
    ['a.pdf', 'pdf'],
    ['a.ts', 'text'],
    ['a.md', 'text'],
    ['a.zip', 'none'],
  ])('%s previews as %s', (name, expected) => {
    expect(previewKind(entry(name))).toBe(expected);
  });

  it('gives folders no preview', () => {
    expect(previewKind(entry('src.ts', 'dir'))).toBe('none');
  });
});
