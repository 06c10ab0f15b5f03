// The records the back end sends and takes, as the interface sees them.

export type EntryKind = 'dir' | 'file' | 'package' | 'other';

export interface Entry {
  name: string;
  path: string;
  kind: EntryKind;
  size: number;
  modified: number | null;
  created: number | null;
  hidden: boolean;
  symlink: boolean;
  readonly: boolean;
  extension: string;
}

export interface Segment {
  name: string;
  path: string;
}

export type SortKey = 'name' | 'size' | 'modified' | 'kind';

export interface SortSpec {
  key: SortKey;
  descending: boolean;
  foldersFirst: boolean;
}

export interface Listing {
  path: string;
  parent: string | null;
  segments: Segment[];
  entries: Entry[];
  hiddenCount: number;
}

export type ErrorCode =
  | 'notFound'
  | 'permissionDenied'
  | 'alreadyExists'
  | 'notADirectory'
  | 'invalidName'
  | 'intoItself'
  | 'cancelled'
  | 'io'
  | 'other'
  | 'remote';

export interface CommandError {
  code: ErrorCode | string;
  message: string;
}

export interface ResolvedPath {
  dir: string;
  select: string | null;
}

export interface TextPreview {
  text: string;
  binary: boolean;
  truncated: boolean;
}

export interface Details {
  permissions: string;
  mode: string;
  owner: string;
  group: string;
  accessed: number | null;
  linkTarget: string | null;
  items: number | null;
  hiddenItems: number | null;
}

export interface Favorite {
  id: string;
  name: string;
  path: string;
}

// A size is null where the disk does not say (a share whose server has not answered).
export interface Volume {
  name: string;
  path: string;
  total: number | null;
  available: number | null;
  removable: boolean;
  ejectable: boolean;
}

export interface Places {
  favorites: Favorite[];
  volumes: Volume[];
}

export interface DiskSpace {
  total: number | null;
  available: number | null;
}

export interface FolderSize {
  bytes: number;
  files: number;
  folders: number;
}

export interface Template {
  name: string;
  path: string;
}

export interface TemplateList {
  folder: string | null;
  files: Template[];
}

export interface OpenWithApp {
  name: string;
  path: string;
  isDefault: boolean;
  icon: string | null;
}

export type JobKind = 'copy' | 'move' | 'trash' | 'delete';
export type ConflictPolicy = 'ask' | 'replace' | 'skip' | 'keepBoth';
export type Resolution = 'replace' | 'skip' | 'keepBoth' | 'cancel';

export interface JobSpec {
  kind: JobKind;
  sources: string[];
  destination?: string | null;
  conflict?: ConflictPolicy;
}

export interface Decision {
  resolution: Resolution;
  applyToAll: boolean;
}

export interface ItemError {
  path: string;
  message: string;
}

export interface Trashed {
  original: string;
  token: string;
}

// A batch-rename rule, tagged by `kind`; the back end reads and checks its fields.
export interface RenameRule {
  kind: 'replace' | 'add' | 'format' | 'case';
  [field: string]: unknown;
}

export interface RenamePreview {
  path: string;
  name: string;
  newName: string;
  problem: string | null;
}

export interface Renamed {
  from: string;
  to: string;
}

// A refusal is sent as `accept` false alone.
export interface PromptAnswer {
  accept: boolean;
  secret?: string | null;
  remember?: boolean;
  // A share's log-in: the user and domain typed, the guest choice, a question's chosen answer.
  user?: string;
  domain?: string;
  anonymous?: boolean;
  choice?: number;
}

export interface SshHost {
  alias: string;
  hostName: string;
  user: string | null;
  port: number;
}

export type GitState = 'ignored' | 'untracked' | 'renamed' | 'added' | 'modified' | 'conflicted';

export interface GitStatus {
  root: string;
  gitDir: string;
  branch: string | null;
  detached: boolean;
  ahead: number;
  behind: number;
  entries: Record<string, GitState>;
}

export interface TermInfo {
  cwd: string | null;
  idle: boolean | null;
}

export type TermMessage = { kind: 'output'; data: string } | { kind: 'exit'; code: number | null };

export type PaneId = 'left' | 'right';
