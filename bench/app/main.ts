// Runs the bridge benchmark inside the real app, leaves the figures in the
// secret store for the runner to read, and quits.
import { createPagePlatform } from "../../ui/platform";
import { runBridgeBench } from "../bridgeBench";

export const RESULT_SECRET = "iw.benchResult.v1";

async function main(): Promise<void> {
  const platform = createPagePlatform();
  const status = document.getElementById("status")!;
  try {
    const figures = await runBridgeBench(platform, () => performance.now());
    await platform.secrets.set(RESULT_SECRET, JSON.stringify({ ok: true, figures }));
    status.textContent = "Done";
  } catch (error) {
    await platform.secrets.set(RESULT_SECRET, JSON.stringify({ ok: false, error: String(error) }));
    status.textContent = `Failed: ${String(error)}`;
  }
  await platform.quit();
}

void main();
