// Prints the local store's figures through the test host; asserts nothing about speed.
import { it } from "vitest";
import { useFileHost } from "../ui/testing/fileHost";
import { formatStoreFigures, runStoreBench } from "./storeBench";

const host = useFileHost();

it("measures the local store through the test host", async () => {
  const figures = await runStoreBench(host.platform.driver, () => performance.now());
  process.stdout.write(formatStoreFigures("test host", figures) + "\n");
});
