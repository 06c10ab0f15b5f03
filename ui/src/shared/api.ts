import type { Bridge } from './bridge';
import { listingFromAnswer } from './entry-table';
import type {
  Decision,
  Details,
  DiskSpace,
  Entry,
  FolderSize,
  GitStatus,
  ItemError,
  JobSpec,
  Listing,
  OpenWithApp,
  PaneId,
  Places,
  PromptAnswer,
  RenamePreview,
  RenameRule,
  Renamed,
  ResolvedPath,
  SortSpec,
  SshHost,
  TemplateList,
  TermInfo,
  TermMessage,
  TextPreview,
  Trashed,
} from './types';

// The only road from the interface to the back end: one method per command, its positional
// arguments sent as the command's named arguments. A failure rejects with the back end's value
// (a `CommandError` or the shell's refusal text); callers pass it through `normalizeError`.
export interface BackendApi {
  listDir(path: string, sort: SortSpec, showHidden: boolean): Promise<Listing>;
  stat(path: string): Promise<Entry>;
  openSettings(tab: string | null): Promise<null>;
  openUrl(url: string): Promise<null>;
  resolvePath(input: string, base: string): Promise<ResolvedPath>;
  places(): Promise<Places>;
  diskSpace(path: string): Promise<DiskSpace | null>;
  homeDir(): Promise<string>;
  createDir(parent: string, name: string): Promise<Entry>;
  rename(path: string, newName: string): Promise<Entry>;
  readText(path: string, maxBytes: number): Promise<TextPreview>;
  details(path: string): Promise<Details>;
  openPath(path: string): Promise<null>;
  revealPath(path: string): Promise<null>;
  openTerminal(path: string): Promise<null>;
  watchDir(pane: PaneId, path: string): Promise<null>;
  startJob(spec: JobSpec): Promise<number>;
  termOpen(cwd: string, cols: number, rows: number, onEvent: (message: TermMessage) => void): Promise<number>;
  termWrite(id: number, data: string): Promise<null>;
  termCd(id: number, path: string): Promise<null>;
  termResize(id: number, cols: number, rows: number): Promise<null>;
  termInfo(id: number): Promise<TermInfo>;
  termClose(id: number): Promise<null>;
  gitStatus(path: string): Promise<GitStatus | null>;
  watchRepo(pane: PaneId, gitDir: string | null): Promise<null>;
  cancelJob(id: number): Promise<null>;
  answerConflict(id: number, decision: Decision): Promise<null>;
  openWithApps(path: string): Promise<OpenWithApp[]>;
  openWith(paths: string[], app: string): Promise<null>;
  compress(paths: string[]): Promise<string>;
  eject(path: string): Promise<null>;
  folderSize(path: string): Promise<FolderSize>;
  createFile(parent: string, name: string, template: string | null): Promise<Entry>;
  templates(): Promise<TemplateList>;
  createLinks(paths: string[], destination: string): Promise<string[]>;
  putBack(items: Trashed[]): Promise<ItemError[]>;
  renamePreview(paths: string[], rule: RenameRule): Promise<RenamePreview[]>;
  renameApply(paths: string[], rule: RenameRule): Promise<Renamed[]>;
  renameBatch(pairs: [string, string][]): Promise<Renamed[]>;
  remoteConnect(url: string): Promise<string>;
  remoteDisconnect(url: string): Promise<null>;
  remoteConnected(): Promise<string[]>;
  remoteAnswer(id: number, answer: PromptAnswer): Promise<null>;
  forgetPassword(url: string): Promise<null>;
  remoteDelete(paths: string[]): Promise<ItemError[]>;
  remoteFetch(path: string): Promise<string>;
  sshHosts(): Promise<SshHost[]>;
  mountUrl(url: string): Promise<string>;
}

// Each command and the names its positional arguments are sent under, in order.
export const commandArguments = {
  list_dir: ['path', 'sort', 'showHidden'],
  stat: ['path'],
  open_settings: ['tab'],
  open_url: ['url'],
  resolve_path: ['input', 'base'],
  places: [],
  disk_space: ['path'],
  home_dir: [],
  create_dir: ['parent', 'name'],
  rename: ['path', 'newName'],
  read_text: ['path', 'maxBytes'],
  details: ['path'],
  open_path: ['path'],
  reveal_path: ['path'],
  open_terminal: ['path'],
  watch_dir: ['pane', 'path'],
  start_job: ['spec'],
  term_open: ['cwd', 'cols', 'rows', 'onEvent'],
  term_write: ['id', 'data'],
  term_cd: ['id', 'path'],
  term_resize: ['id', 'cols', 'rows'],
  term_info: ['id'],
  term_close: ['id'],
  git_status: ['path'],
  watch_repo: ['pane', 'gitDir'],
  cancel_job: ['id'],
  answer_conflict: ['id', 'decision'],
  open_with_apps: ['path'],
  open_with: ['paths', 'app'],
  compress: ['paths'],
  eject: ['path'],
  folder_size: ['path'],
  create_file: ['parent', 'name', 'template'],
  templates: [],
  create_links: ['paths', 'destination'],
  put_back: ['items'],
  rename_preview: ['paths', 'rule'],
  rename_apply: ['paths', 'rule'],
  rename_batch: ['pairs'],
  remote_connect: ['url'],
  remote_disconnect: ['url'],
  remote_connected: [],
  remote_answer: ['id', 'answer'],
  forget_password: ['url'],
  remote_delete: ['paths'],
  remote_fetch: ['path'],
  ssh_hosts: [],
  mount_url: ['url'],
} as const satisfies Record<string, readonly string[]>;

export type CommandName = keyof typeof commandArguments;

export function methodName(command: string): string {
  return command.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase());
}

function call(bridge: Bridge, command: CommandName, values: unknown[]): Promise<unknown> {
  const names = commandArguments[command] as readonly string[];
  if (names.length === 0) return bridge.invoke(command);
  const args: Record<string, unknown> = {};
  // A left-out optional argument goes as null: the back end refuses a missing key.
  names.forEach((name, index) => {
    args[name] = values[index] === undefined ? null : values[index];
  });
  return bridge.invoke(command, args);
}

// The terminal's messages arrive on a channel of their own, closed once the shell has exited.
function termOpen(bridge: Bridge, values: unknown[]): Promise<unknown> {
  const [cwd, cols, rows, onEvent] = values as [string, number, number, (message: TermMessage) => void];
  const channel = bridge.channel<TermMessage>((message) => {
    onEvent(message);
    if (message.kind === 'exit') channel.close();
  });
  const opened = bridge.invoke('term_open', { cwd, cols, rows, onEvent: channel });
  opened.catch(() => channel.close());
  return opened;
}

export function createBackendApi(bridge: Bridge): BackendApi {
  const api: Record<string, (...values: unknown[]) => Promise<unknown>> = {};
  for (const command of Object.keys(commandArguments) as CommandName[]) {
    api[methodName(command)] =
      command === 'term_open'
        ? (...values) => termOpen(bridge, values)
        : command === 'list_dir'
          ? (...values) => call(bridge, command, values).then((answer) => listingFromAnswer(answer as Listing))
          : (...values) => call(bridge, command, values);
  }
  return api as unknown as BackendApi;
}
