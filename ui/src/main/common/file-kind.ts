import type { Entry } from '../../shared/types';

export type FileKind =
  | 'folder'
  | 'app'
  | 'bundle'
  | 'broken'
  | 'file'
  | 'image'
  | 'video'
  | 'audio'
  | 'archive'
  | 'code'
  | 'text'
  | 'pdf'
  | 'doc'
  | 'sheet'
  | 'slides'
  | 'disk'
  | 'font'
  | 'exec';

export type PreviewKind = 'image' | 'video' | 'audio' | 'pdf' | 'text' | 'none';

type ExtensionKind = Exclude<FileKind, 'folder' | 'app' | 'bundle' | 'broken' | 'file'>;

const extensionTable: Record<ExtensionKind, string> = {
  image: 'png jpg jpeg gif webp heic heif bmp tif tiff svg ico icns avif raw cr2 nef psd',
  video: 'mp4 mov m4v mkv avi webm wmv flv mpg mpeg',
  audio: 'mp3 m4a aac wav flac ogg opus aiff aif wma',
  archive: 'zip rar 7z tar gz tgz bz2 xz zst lz4 jar war',
  code:
    'rs ts tsx js jsx mjs cjs svelte vue py go java kt kts swift c h cc cpp hpp m mm cs rb php sh zsh bash fish ps1 ' +
    'sql html htm css scss sass less json yaml yml toml xml lua dart scala ex exs erl hs zig nim r pl gradle proto ' +
    'graphql tf ini conf env lock dockerfile makefile',
  text: 'txt md markdown rst log csv tsv rtf tex nfo srt vtt',
  pdf: 'pdf',
  doc: 'doc docx pages odt epub',
  sheet: 'xls xlsx numbers ods',
  slides: 'ppt pptx key odp',
  disk: 'dmg iso img pkg mpkg vmdk qcow2 deb rpm msi appimage',
  font: 'ttf otf woff woff2 ttc',
  exec: 'exe bin run com bat cmd command dylib so dll o a wasm',
};

const kindByExtension: ReadonlyMap<string, ExtensionKind> = new Map(
  (Object.entries(extensionTable) as [ExtensionKind, string][]).flatMap(([kind, list]) =>
    list.split(' ').map((extension) => [extension, kind] as const),
  ),
);

export const kindColors: Readonly<Record<Exclude<FileKind, 'folder'>, string>> = {
  image: '#10b981',
  video: '#8b5cf6',
  audio: '#ec4899',
  archive: '#f59e0b',
  code: '#3b82f6',
  text: '#94a3b8',
  pdf: '#ef4444',
  doc: '#2563eb',
  sheet: '#16a34a',
  slides: '#f97316',
  disk: '#64748b',
  font: '#0ea5e9',
  exec: '#334155',
  app: '#6366f1',
  bundle: '#64748b',
  broken: '#9ca3af',
  file: '#b8c0cc',
};

const kindWords: Partial<Record<FileKind, string>> = {
  image: 'image',
  video: 'video',
  audio: 'audio',
  archive: 'archive',
  code: 'source file',
  text: 'text',
  doc: 'document',
  sheet: 'spreadsheet',
  slides: 'presentation',
  disk: 'disk image',
  font: 'font',
  exec: 'executable',
};

type Classified = Pick<Entry, 'kind' | 'name' | 'extension' | 'symlink'>;

function lowerExtension(entry: Classified): string {
  return entry.extension.toLowerCase();
}

export function fileKind(entry: Classified): FileKind {
  switch (entry.kind) {
    case 'dir':
      return 'folder';
    case 'package':
      return lowerExtension(entry) === 'app' ? 'app' : 'bundle';
    case 'other':
      return entry.symlink ? 'broken' : 'file';
    default:
      return kindByExtension.get(lowerExtension(entry)) ?? kindByExtension.get(entry.name.toLowerCase()) ?? 'file';
  }
}

export function kindLabel(entry: Classified): string {
  const kind = fileKind(entry);
  const extension = entry.extension.toUpperCase();
  switch (kind) {
    case 'folder':
      return entry.symlink ? 'Folder alias' : 'Folder';
    case 'app':
      return 'Application';
    case 'bundle':
      return 'Bundle';
    case 'broken':
      return 'Broken alias';
    case 'pdf':
      return 'PDF document';
    case 'file':
      return extension === '' ? 'Document' : `${extension} file`;
  }
  const word = kindWords[kind] ?? '';
  return extension === '' ? word.charAt(0).toUpperCase() + word.slice(1) : `${extension} ${word}`;
}

const noImagePreview = new Set(['psd', 'raw', 'cr2', 'nef', 'icns', 'heic', 'heif', 'tif', 'tiff']);
const videoPreview = new Set(['mp4', 'mov', 'm4v', 'webm']);
const audioPreview = new Set(['mp3', 'm4a', 'aac', 'wav', 'flac', 'ogg', 'opus']);

export function previewKind(entry: Classified): PreviewKind {
  const extension = lowerExtension(entry);
  switch (fileKind(entry)) {
    case 'image':
      return noImagePreview.has(extension) ? 'none' : 'image';
    case 'video':
      return videoPreview.has(extension) ? 'video' : 'none';
    case 'audio':
      return audioPreview.has(extension) ? 'audio' : 'none';
    case 'pdf':
      return 'pdf';
    case 'code':
    case 'text':
      return 'text';
    default:
      return 'none';
  }
}
