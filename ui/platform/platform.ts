// The platform object over a transport. Each member is one host command or
// event with its encoding; a failed command rejects with the host's one-line
// text, except `boot` (an AppError) and `fetch` (a NetworkError).
import { AppError, NetworkError } from "../../core/errors";
import { blobContent, bodyBytes, deviceName, encodeMeta, unframeResponse } from "./encoding";
import type { Transport } from "./transport";
import type { BootInfo, FileEntry, HostResponse, Platform, Remover, Row } from "./types";

export interface PlatformOptions {
  /** The clock for the device name. */
  now?: () => Date;
}

/** A dialog still counts as open this long after it closed. */
export const DIALOG_SETTLE_MS = 500;

export function createPlatform(transport: Transport, options: PlatformOptions = {}): Platform {
  const now = options.now ?? (() => new Date());

  const call = (command: string, args: Record<string, unknown> = {}) => transport.invoke(command, { args });
  const callVoid = async (command: string, args?: Record<string, unknown>): Promise<void> => {
    await call(command, args);
  };
  const callBytes = async (command: string, args: Record<string, unknown>): Promise<Uint8Array> =>
    new Uint8Array(expectBytes(command, await call(command, args)));

  const on = <T>(event: string, callback: (payload: T) => void): Remover =>
    transport.listen((name, payload) => {
      if (name === event) callback(payload as T);
    });

  // Focus moves to a system dialog and back; the inactivity lock must not
  // take that for the user leaving.
  let dialogsOpen = 0;
  const asDialog = async <T>(run: () => Promise<T>): Promise<T> => {
    dialogsOpen += 1;
    try {
      return await run();
    } finally {
      setTimeout(() => {
        dialogsOpen -= 1;
      }, DIALOG_SETTLE_MS);
    }
  };

  return {
    async boot() {
      try {
        return (await call("boot")) as BootInfo;
      } catch (failure) {
        throw new AppError(failureText(failure));
      }
    },

    driver: {
      async execute(sql: string, params: unknown[] = []) {
        return (await call("db_execute", { sql, params })) as Row[];
      },
      async executeBatch(statements: { sql: string; params: unknown[] }[]) {
        return (await call("db_execute_batch", { statements })) as Row[][];
      },
    },

    secrets: {
      async get(name: string) {
        return (await call("secret_get", { name })) as string | null;
      },
      set: (name: string, value: string) => callVoid("secret_set", { name, value }),
      delete: (name: string) => callVoid("secret_delete", { name }),
    },

    blobs: {
      async has(id: string) {
        return (await call("blob_has", { id })) as boolean;
      },
      async put(id: string, bytes: Uint8Array) {
        await transport.invoke("blob_put", { body: bytes, headers: { "x-blob-id": id } });
      },
      async get(id: string) {
        return blobContent(expectBytes("blob_get", await call("blob_get", { id })));
      },
      delete: (id: string) => callVoid("blob_delete", { id }),
      async list() {
        return (await call("blob_list")) as string[];
      },
    },

    async fetch(url, init = {}) {
      const meta = encodeMeta({ method: init.method ?? "GET", url, headers: init.headers });
      let answer: unknown;
      try {
        answer = await transport.invoke("http_request", {
          body: bodyBytes(init.body),
          headers: { "x-iw-meta": meta },
        });
      } catch (failure) {
        throw new NetworkError(failureText(failure));
      }
      let framed: ReturnType<typeof unframeResponse>;
      try {
        framed = unframeResponse(expectBytes("http_request", answer));
      } catch (error) {
        throw new NetworkError(failureText(error), { cause: error });
      }
      return hostResponse(framed.head.status, framed.head.headers, framed.body);
    },

    oauth: {
      async begin(expectedState: string) {
        return (await call("oauth_begin", { expectedState })) as number;
      },
      async wait() {
        return (await call("oauth_wait")) as string;
      },
      cancel: () => callVoid("oauth_cancel"),
    },

    files: {
      pick: () => asDialog(async () => (await call("pick_files")) as FileEntry[]),
      read: (token: string) => callBytes("read_picked", { token }),
      pickImport: (kind: string) => asDialog(async () => (await call("pick_import", { kind })) as FileEntry[]),
      readImport: (token: string) => callBytes("read_import", { token }),
      readImportPart: (token: string, offset: number, length: number) => callBytes("read_import", { token, offset, length }),
      save: (name: string, bytes: Uint8Array) =>
        asDialog(
          async () =>
            (await transport.invoke("save_file", {
              body: bytes,
              headers: { "x-name": encodeURIComponent(name) },
            })) as boolean,
        ),
      onDrop: (callback: (files: FileEntry[]) => void) => on("files-dropped", callback),
      onDragState: (callback: (dragging: boolean) => void) => on("drag-state", callback),
    },

    fileDialogsOpen: () => dialogsOpen,

    device: () => ({ name: deviceName(now()), platform: "desktop" }),

    async checkLatest() {
      return (await call("check_latest")) as string;
    },
    openExternal: (url: string) => callVoid("open_external", { url }),
    openHelp: (kind: string, lang: string) => callVoid("open_help", { kind, lang }),

    onMenu: (callback: (id: string) => void) => on("menu", callback),
    onQuitRequested: (callback: () => void) => on("quit-requested", () => callback()),

    setMenuLanguage: (lang: string) => callVoid("set_menu_language", { lang }),
    hideWindow: () => callVoid("hide_window"),
    quit: () => callVoid("quit_now"),
    quitCancel: () => callVoid("quit_cancel"),
    resetLocalData: () => callVoid("reset_local_data"),
  };
}

function hostResponse(status: number, headers: Record<string, string>, body: Uint8Array): HostResponse {
  return {
    status,
    ok: status >= 200 && status < 300,
    headers: {
      get(name: string) {
        const key = name.toLowerCase();
        return Object.hasOwn(headers, key) ? headers[key]! : null;
      },
    },
    async json() {
      return JSON.parse(new TextDecoder().decode(body)) as unknown;
    },
    async arrayBuffer() {
      return body.slice().buffer;
    },
  };
}

function expectBytes(command: string, answer: unknown): ArrayBuffer {
  if (answer instanceof ArrayBuffer) return answer;
  // A host fault, reported like the host's own failures.
  throw `${command}: the host answered no bytes`;
}

/** The text of a failed command: the host's line, or an error's message. */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
