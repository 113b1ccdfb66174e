// Prints figures; asserts nothing about speed.
import { it } from "vitest";
import { formatBodyBench, runBodyBench } from "./mergeBench";

it("measures mergeBody on long bodies with scattered edits", () => {
  process.stdout.write(formatBodyBench(runBodyBench(() => performance.now())) + "\n");
});
