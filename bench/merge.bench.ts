// Prints figures; asserts nothing about speed.
import { it } from "vitest";
import { formatBodyBench, runBodyBench } from "../core/sync/mergeBench";

it("measures mergeBody on long bodies with scattered edits", () => {
  console.log(formatBodyBench(runBodyBench(() => performance.now())));
});
