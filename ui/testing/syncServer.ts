// Starts the real sync server on a loopback port of its own choosing, for a
// test file or a benchmark, and runs its operator commands.
import { type ChildProcess, execFile, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const LISTENING = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/;
const START_TIMEOUT_MS = 15_000;

export interface RunningSyncServer {
  /** The API base URL, for INKWARDEN_API_URL. */
  url: string;
  dataDir: string;
  /** An operator command on the server's data folder; answers its output. */
  admin(...args: string[]): Promise<string>;
  /**
   * Stops the server, runs `between` while it is down (to change its data
   * folder, say), and starts it again on the same port with the same folder.
   */
  restart(between?: () => void | Promise<void>): Promise<void>;
  /**
   * Freezes the server process while `during` runs, so that requests wait
   * unanswered (as behind a slow network), then lets it go on.
   */
  hold<T>(during: () => Promise<T>): Promise<T>;
  stop(): Promise<void>;
}

export function syncServerBinary(): string {
  return process.env.IW_SERVER_BIN || join(repoRoot, "build/bin/inkwarden-server");
}

export async function startSyncServer(extraArgs: string[] = []): Promise<RunningSyncServer> {
  const binary = syncServerBinary();
  if (!existsSync(binary)) {
    throw new Error(`no sync server at ${binary}: build it with "cmake --build build --target inkwarden-server"`);
  }
  const dataDir = mkdtempSync(join(tmpdir(), "iw-server-"));
  // The access log on standard error is not needed here.
  const launch = (port: string) =>
    spawn(binary, ["--data", dataDir, "--port", port, ...extraArgs], { stdio: ["ignore", "pipe", "ignore"] });
  let child = launch("0");
  const stop = async () => {
    await stopServer(child);
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    const url = await readUrl(child);
    const port = new URL(url).port;
    const run = promisify(execFile);
    return {
      url,
      dataDir,
      async admin(...args: string[]) {
        const { stdout } = await run(binary, [...args, "--data", dataDir]);
        return stdout;
      },
      async restart(between) {
        await stopServer(child);
        await between?.();
        child = launch(port);
        const again = await readUrl(child);
        if (again !== url) throw new Error(`the sync server came back on ${again}, not ${url}`);
      },
      async hold(during) {
        child.kill("SIGSTOP");
        try {
          return await during();
        } finally {
          child.kill("SIGCONT");
        }
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

function readUrl(child: ChildProcess): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => fail(new Error("the sync server printed no address in time")), START_TIMEOUT_MS);
    const onExit = (code: number | null) => fail(new Error(`the sync server ended before it listened (code ${code})`));
    child.once("exit", onExit);
    lines.on("line", (line) => {
      const match = LISTENING.exec(line.trim());
      if (!match) return;
      clearTimeout(timer);
      child.off("exit", onExit);
      resolvePromise(match[1]!);
    });
    function fail(error: Error) {
      clearTimeout(timer);
      child.off("exit", onExit);
      lines.close();
      reject(error);
    }
  });
}

async function stopServer(child: ChildProcess): Promise<void> {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise<void>((done) => child.once("exit", () => done()));
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }
}
