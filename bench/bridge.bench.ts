import { inject, it } from "vitest";
import { createPlatform } from "../ui/platform/platform";
import { createTestHostTransport } from "../ui/platform/testHostTransport";
import { formatFigures, runBridgeBench } from "./bridgeBench";

it("measures the command bridge through the test host", async () => {
  const { base, token } = inject("testHost");
  const platform = createPlatform(createTestHostTransport(base, token));
  const figures = await runBridgeBench(platform, () => performance.now());
  process.stdout.write(formatFigures("test host", figures) + "\n");
});
