// Runs the benchmarks inside the real app, leaves the printed figures in the
// secret store for the runner to read, and quits.
import { createPagePlatform } from "../../ui/platform";
import { formatFigures, runBridgeBench } from "../bridgeBench";
import { formatStoreFigures, runStoreBench } from "../storeBench";

export const RESULT_SECRET = "iw.benchResult.v1";

async function main(): Promise<void> {
  const platform = createPagePlatform();
  const status = document.getElementById("status")!;
  const now = () => performance.now();
  let result: { ok: boolean; text: string };
  try {
    const bridge = formatFigures("app", await runBridgeBench(platform, now));
    const store = formatStoreFigures("app", await runStoreBench(platform.driver, now));
    result = { ok: true, text: `${bridge}\n${store}` };
  } catch (error) {
    result = { ok: false, text: String(error) };
  }
  status.textContent = result.ok ? "Done" : `Failed: ${result.text}`;
  await platform.secrets.set(RESULT_SECRET, JSON.stringify(result));
  await platform.quit();
}

void main();
