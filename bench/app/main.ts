// Runs the benchmarks inside the real app, leaves the printed figures in the
// secret store for the runner to read, and quits.
import { createPagePlatform } from "../../ui/platform";
import { formatFigures, runBridgeBench } from "../bridgeBench";
import { formatPasswordHashFigures, runPasswordHashBench } from "../pwhashBench";
import { formatStoreFigures, runStoreBench } from "../storeBench";

export const RESULT_SECRET = "iw.benchResult.v1";

async function main(): Promise<void> {
  const platform = createPagePlatform();
  const status = document.getElementById("status")!;
  const now = () => performance.now();
  let result: { ok: boolean; text: string; pwhashMs?: number };
  try {
    const bridge = formatFigures("app", await runBridgeBench(platform, now));
    const store = formatStoreFigures("app", await runStoreBench(platform.driver, now));
    const hashFigures = await runPasswordHashBench(now);
    const pwhash = formatPasswordHashFigures("app", hashFigures);
    result = { ok: true, text: `${bridge}\n${store}\n${pwhash}`, pwhashMs: hashFigures.secondMs };
  } catch (error) {
    result = { ok: false, text: String(error) };
  }
  status.textContent = result.ok ? "Done" : `Failed: ${result.text}`;
  await platform.secrets.set(RESULT_SECRET, JSON.stringify(result));
  await platform.quit();
}

void main();
