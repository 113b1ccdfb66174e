import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { EventStreamParser, type StreamEvent } from "./eventStream";

function parse(chunks: string[]): StreamEvent[] {
  const events: StreamEvent[] = [];
  const parser = new EventStreamParser((e) => events.push(e));
  for (const chunk of chunks) parser.push(chunk);
  return events;
}

const hostStream =
  ": connected\n\n" +
  'event: menu\ndata: "close-window"\n\n' +
  ": idle\n\n" +
  "event: drag-state\ndata: true\n\n" +
  "event: quit-requested\ndata: null\n\n";

const hostEvents = [
  { name: "menu", data: '"close-window"' },
  { name: "drag-state", data: "true" },
  { name: "quit-requested", data: "null" },
];

describe("the event stream reader", () => {
  it("reads the host's events and skips its comment lines", () => {
    expect(parse([hostStream])).toEqual(hostEvents);
  });

  it("gives the same events however the stream is cut into chunks", () => {
    fc.assert(
      fc.property(fc.uniqueArray(fc.integer({ min: 1, max: hostStream.length - 1 })), (cuts) => {
        const points = [0, ...cuts.sort((a, b) => a - b), hostStream.length];
        const chunks = points.slice(1).map((end, i) => hostStream.slice(points[i], end));
        expect(parse(chunks)).toEqual(hostEvents);
      }),
      { seed: 7 },
    );
  });

  it.each([
    ["CR LF line ends, split between CR and LF", ["event: menu\r", "\ndata: 1\r", "\n\r", "\n"]],
    ["lone CR line ends", ["event: menu\rdata: 1\r\r"]],
    ["no blank after the colon", ["event:menu\ndata:1\n\n"]],
  ])("accepts %s", (_name, chunks) => {
    expect(parse(chunks)).toEqual([{ name: "menu", data: "1" }]);
  });

  it("joins several data lines with line breaks", () => {
    expect(parse(["event: x\ndata: [1,\ndata: 2]\n\n"])).toEqual([{ name: "x", data: "[1,\n2]" }]);
  });

  it("holds back an event until its blank line arrives", () => {
    expect(parse(['event: menu\ndata: "a"\n'])).toEqual([]);
  });

  it("forgets the event name of a block without data", () => {
    expect(parse(["event: lost\n\ndata: 1\n\n"])).toEqual([{ name: "message", data: "1" }]);
  });
});
