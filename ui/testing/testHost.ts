// Starts the window-less test host for a test run and stops it afterwards.
// Shared by the Vitest set-up and the browser tests.
import { type ChildProcess, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export interface TestHostAddress {
  base: string;
  token: string;
}

export interface RunningTestHost extends TestHostAddress {
  dataDir: string;
  /** The host's process, for benchmarks that watch its memory. */
  pid: number | undefined;
  stop(): Promise<void>;
}

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const LISTENING = /^inkwarden-testhost listening on (http:\/\/127\.0\.0\.1:\d+) token ([0-9a-f]+)$/;
const START_TIMEOUT_MS = 15_000;

export function testHostBinary(): string {
  return process.env.IW_TESTHOST_BIN || join(repoRoot, "build/bin/inkwarden-testhost");
}

export async function startTestHost(extraEnv: Record<string, string> = {}): Promise<RunningTestHost> {
  const binary = testHostBinary();
  if (!existsSync(binary)) {
    throw new Error(
      `no test host at ${binary}: build it with "cmake --build build --target inkwarden-testhost" ` +
        "or point IW_TESTHOST_BIN at one",
    );
  }
  const dataDir = mkdtempSync(join(tmpdir(), "iw-testhost-"));
  const child = spawn(binary, [], {
    env: {
      ...process.env,
      IW_TESTHOST_PORT: "0",
      IW_TESTHOST_SECRETS: "memory",
      INKWARDEN_DATA_DIR: dataDir,
      ...extraEnv,
    },
    // stdin stays open as a pipe: the host stops when it closes, so a test
    // run that dies never leaves a host behind.
    stdio: ["pipe", "pipe", "inherit"],
  });

  try {
    const address = await readAddress(child);
    return { ...address, dataDir, pid: child.pid, stop: () => stopHost(child, dataDir) };
  } catch (error) {
    await stopHost(child, dataDir);
    throw error;
  }
}

function readAddress(child: ChildProcess): Promise<TestHostAddress> {
  return new Promise((resolvePromise, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => fail(new Error("the test host printed no address in time")), START_TIMEOUT_MS);
    const onExit = (code: number | null, signal: string | null) =>
      fail(new Error(`the test host ended before it listened (code ${code}, signal ${signal})`));
    const onError = (error: Error) => fail(error);
    child.once("exit", onExit);
    child.once("error", onError);
    lines.on("line", (line) => {
      const match = LISTENING.exec(line.trim());
      if (!match) return;
      cleanUp();
      resolvePromise({ base: match[1]!, token: match[2]! });
    });
    function cleanUp() {
      clearTimeout(timer);
      child.off("exit", onExit);
      child.off("error", onError);
    }
    function fail(error: Error) {
      cleanUp();
      lines.close();
      reject(error);
    }
  });
}

async function stopHost(child: ChildProcess, dataDir: string): Promise<void> {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise<void>((done) => child.once("exit", () => done()));
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }
  rmSync(dataDir, { recursive: true, force: true });
}
