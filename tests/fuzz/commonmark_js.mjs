// commonmark.js for the differential fuzz target: reads Markdown texts from the standard input,
// each as a 4-byte little-endian length and that many bytes of UTF-8, and answers each with
// its HTML in the same framing on the standard output.
import {HtmlRenderer, Parser} from "commonmark";

const parser = new Parser();
const renderer = new HtmlRenderer();
let pending = Buffer.alloc(0);
process.stdin.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    while (pending.length >= 4 && pending.length >= 4 + pending.readUInt32LE(0)) {
        const length = pending.readUInt32LE(0);
        const markdown = pending.subarray(4, 4 + length).toString("utf8");
        pending = pending.subarray(4 + length);
        const html = Buffer.from(renderer.render(parser.parse(markdown)), "utf8");
        const header = Buffer.alloc(4);
        header.writeUInt32LE(html.length, 0);
        process.stdout.write(Buffer.concat([header, html]));
    }
});
