// The platform object: the page's only way to the host. Everything else in the
// page is written against this interface.
import type { RequestBody } from "./encoding";

export interface BootInfo {
  cipherVersion: string;
  created: boolean;
  apiUrl: string;
  lang: "en" | "ru";
}

/** A picked, imported or dropped file; the token is good for one read. */
export interface FileEntry {
  token: string;
  name: string;
  size: number;
}

export interface DeviceInfo {
  name: string;
  platform: "desktop";
}

export interface HostFetchInit {
  method?: string;
  headers?: Record<string, string>;
  body?: RequestBody;
}

export interface HostResponse {
  status: number;
  ok: boolean;
  headers: { get(name: string): string | null };
  json(): Promise<unknown>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type Row = Record<string, unknown>;
export type Remover = () => void;

export interface Platform {
  boot(): Promise<BootInfo>;
  driver: {
    execute(sql: string, params?: unknown[]): Promise<Row[]>;
    /** Several statements in one call: each one's rows, or the first failure's text. */
    executeBatch(statements: { sql: string; params: unknown[] }[]): Promise<Row[][]>;
  };
  secrets: {
    get(name: string): Promise<string | null>;
    set(name: string, value: string): Promise<void>;
    delete(name: string): Promise<void>;
  };
  blobs: {
    has(id: string): Promise<boolean>;
    put(id: string, bytes: Uint8Array): Promise<void>;
    get(id: string): Promise<Uint8Array | null>;
    delete(id: string): Promise<void>;
    list(): Promise<string[]>;
  };
  fetch(url: string, init?: HostFetchInit): Promise<HostResponse>;
  oauth: {
    begin(expectedState: string): Promise<number>;
    wait(): Promise<string>;
    cancel(): Promise<void>;
  };
  files: {
    pick(): Promise<FileEntry[]>;
    read(token: string): Promise<Uint8Array>;
    pickImport(kind: string): Promise<FileEntry[]>;
    readImport(token: string): Promise<Uint8Array>;
    /** Up to `length` bytes from `offset`; the token lasts until a piece reaches the end of the file. */
    readImportPart(token: string, offset: number, length: number): Promise<Uint8Array>;
    save(name: string, bytes: Uint8Array): Promise<boolean>;
    onDrop(callback: (files: FileEntry[]) => void): Remover;
    onDragState(callback: (dragging: boolean) => void): Remover;
  };
  /**
   * How many system file dialogs count as open: one runs, or ended less than
   * 500 ms ago. The inactivity lock does not start while this is above zero.
   */
  fileDialogsOpen(): number;
  device(): DeviceInfo;
  checkLatest(): Promise<string>;
  openExternal(url: string): Promise<void>;
  openHelp(kind: string, lang: string): Promise<void>;
  onMenu(callback: (id: string) => void): Remover;
  onQuitRequested(callback: () => void): Remover;
  setMenuLanguage(lang: string): Promise<void>;
  hideWindow(): Promise<void>;
  quit(): Promise<void>;
  quitCancel(): Promise<void>;
  resetLocalData(): Promise<void>;
}
