// The shell's page object: window.__VELTO__ with the command call, and the internal call that
// the plugins' page API scripts build on. Runs in every page of ours before the page's scripts.
//
// The token proves to the host that a message comes from this script, so no script of the page
// may ever see it. Every built-in that a call goes through is taken here, before any script of
// the page runs and can replace it, and the token is only ever joined to the finished text of a
// message: it is never part of a value that the page's own code (a getter, a toJSON, a replaced
// prototype method) could be handed.
(() => {
    // The web process's own transport to the host, where the shell installed it: taken, and
    // removed from the window, before any script of the page can reach it.
    const transport = window.__VELTO_TRANSPORT__ || null;
    delete window.__VELTO_TRANSPORT__;
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.velto;
    if (!channel || window.__VELTO_INTERNALS__) {
        return;
    }
    // Filled in by the shell for each page load; frames that did not receive this script cannot
    // know it.
    const token = "@TOKEN@";

    const {apply} = Reflect;
    const post = apply(Function.prototype.bind, channel.postMessage, [channel]);
    const {stringify, parse} = JSON;
    const {then} = Promise.prototype;
    const {reject: rejectWith} = Promise;
    const promiseAll = Promise.all.bind(Promise);
    const PromiseCtor = Promise;
    const {slice} = String.prototype;
    const toText = String;
    const fromCharCode = String.fromCharCode;
    const {isView} = ArrayBuffer;
    const ArrayBufferCtor = ArrayBuffer;
    const Uint8ArrayCtor = Uint8Array;
    const {set: setBytes, subarray} = Uint8Array.prototype;
    const bufferOf =
        Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), "buffer").get;
    const isArray = Array.isArray;
    const {map} = Array.prototype;
    const toBase64Text = btoa;
    const fetchFrom = fetch;
    const ErrorCtor = Error;
    const {defineProperty, freeze} = Object;
    const {send: sendText, sendParts} = transport || {};
    const encoder = new TextEncoder();
    const {encodeInto: encodeText} = TextEncoder.prototype;
    const decoder = new TextDecoder();
    const {decode: decodeText} = TextDecoder.prototype;
    const {hasOwn} = Object;
    // Through the transport, text members of a call's arguments at least this long travel apart
    // from its JSON text, unescaped, as the host's long reply texts come back.
    const apartLength = 16384;
    // Shorter message texts, at most three bytes a character, travel inside the transport's
    // message; longer ones are written into a memory file.
    const inlineLength = 16384;
    // Where a reply text that travelled apart goes: {"\u0000text": its number}.
    const placeholder = "\u0000text";

    function toBase64(bytes) {
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) {
            binary += apply(fromCharCode, null, apply(subarray, bytes, [i, i + 0x8000]));
        }
        return toBase64Text(binary);
    }

    // The call as it goes out: its JSON text without the token (the name with the arguments
    // unchanged, or, for a raw byte buffer, the bytes in Base64 so that the host can tell the two
    // apart) and, through the transport, the long texts among the arguments' own members, which
    // leave a 0 in their place, with the names of those members.
    function encode(cmd, args) {
        const none = [];
        if (args instanceof ArrayBufferCtor) {
            return {body: stringify({cmd, bytes: toBase64(new Uint8ArrayCtor(args))}), texts: none};
        }
        if (isView(args)) {
            const bytes = new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength);
            return {body: stringify({cmd, bytes: toBase64(bytes)}), texts: none};
        }
        const call = {cmd, payload: args === undefined ? {} : args};
        if (!transport) {
            return {body: stringify(call), texts: none};
        }
        // The arguments as JSON sees them, after their own toJSON.
        let payload;
        const names = [];
        const texts = [];
        const body = stringify(call, function(key, value) {
            if (this === call) {
                if (key === "payload") {
                    payload = value;
                }
            } else if (
                this === payload && typeof value === "string" && value.length >= apartLength &&
                !isArray(payload)) {
                names[names.length] = key;
                texts[texts.length] = value;
                return 0;
            }
            return value;
        });
        return {body, names, texts, call};
    }

    // A list that the transport reads: an object without a prototype, so that no setter or
    // getter that a page script puts on the prototypes of arrays ever sees what goes into it.
    function list() {
        return {__proto__: null, length: 0};
    }

    function append(items, item) {
        items[items.length] = item;
        items.length += 1;
    }

    // Appends `text` in UTF-8 to `pieces`, as buffers each followed by the number of its bytes that
    // count, and returns its length in bytes. The first buffer has room for the text as ASCII;
    // the rest of a text of wider characters takes a second one, with room for three bytes a
    // character.
    function encodeInto(text, pieces) {
        const bytes = new Uint8ArrayCtor(text.length);
        const {read, written} = apply(encodeText, encoder, [text, bytes]);
        append(pieces, bytes);
        append(pieces, written);
        if (read === text.length) {
            return written;
        }
        const rest = apply(slice, text, [read]);
        const more = new Uint8ArrayCtor(3 * rest.length);
        const {written: restLength} = apply(encodeText, encoder, [rest, more]);
        append(pieces, more);
        append(pieces, restLength);
        return written + restLength;
    }

    // The message as the host reads it: {"token": ..., then the members of the call's text. A
    // text that is not an object ends up malformed, and the host refuses it as such.
    function message(body, names) {
        if (typeof body !== "string") {
            throw "the call's arguments have no JSON text";
        }
        const apart = names && names.length ? "\"texts\":" + stringify(names) + "," : "";
        return "{\"token\":\"" + token + "\"," + apart + apply(slice, body, [1]);
    }

    // Sends the call and returns the promise of its reply.
    function send({body, names, texts, call}) {
        const text = message(body, names);
        if (!transport) {
            return post(text);
        }
        if (!texts.length && text.length <= inlineLength) {
            return apply(sendText, null, [text]);
        }
        // The message text holds the token: it goes only into lists that no page script can
        // reach, and into buffers that no page script is handed.
        const pieces = list();
        const sizes = list();
        append(sizes, encodeInto(text, pieces));
        for (let i = 0; i < texts.length; i++) {
            append(sizes, encodeInto(texts[i], pieces));
        }
        // Null when the transport has no room for it (under a file size limit): then the call
        // goes whole by the script messages. (Its arguments are turned into JSON a second time.)
        return apply(sendParts, null, [pieces, sizes]) || post(message(stringify(call)));
    }

    const errorText = (error) => (error instanceof ErrorCtor ? error.message : toText(error));

    // Streams one part of a binary reply into its place in `whole`.
    async function fetchPart(address, whole, offset) {
        const response = await fetchFrom(address);
        if (!response.ok) {
            throw `the reply could not be fetched (status ${response.status})`;
        }
        const reader = response.body.getReader();
        for (;;) {
            const {done, value} = await reader.read();
            if (done) {
                return;
            }
            apply(setBytes, whole, [value, offset]);
            offset += value.length;
        }
    }

    // A JSON reply through the transport: the UTF-8 bytes of its JSON text, then of each text that
    // travelled apart from it, which goes back in place of its placeholder.
    function fromParts(parts) {
        const json = apply(decodeText, decoder, [parts[0]]);
        if (parts.length === 1) {
            return parse(json);
        }
        const texts = apply(map, parts, [(part) => apply(decodeText, decoder, [part])]);
        return parse(json, (key, value) => {
            if (value === null || typeof value !== "object" || !hasOwn(value, placeholder)) {
                return value;
            }
            const index = value[placeholder] + 1;
            return index > 0 && index < texts.length ? texts[index] : value;
        });
    }

    // Every reply is a JSON text (through the transport, in parts) except a binary one: the bytes
    // themselves through the transport, or over the script channel an object naming the one-time
    // addresses on our own scheme where the host has parked the bytes' parts. Those are fetched
    // side by side, each straight into its place, and the page gets one ArrayBuffer. A rejection
    // whose text holds a NUL, which the channel's error message cannot carry, comes as
    // {rejected: text}.
    function decode(reply) {
        if (typeof reply === "string") {
            return parse(reply);
        }
        if (isArray(reply)) {
            return fromParts(reply);
        }
        if (reply instanceof ArrayBufferCtor) {
            return reply;
        }
        if (reply && typeof reply.rejected === "string") {
            throw reply.rejected;
        }
        if (reply && isArray(reply.bytes)) {
            const whole = new Uint8ArrayCtor(reply.length);
            const parts = apply(
                map, reply.bytes, [(address, i) => fetchPart(address, whole, i * reply.partSize)]);
            return apply(then, promiseAll(parts), [() => apply(bufferOf, whole, [])]);
        }
        return reply;
    }

    // Failures, whether of the channel, the host or the fetch of a binary reply, reach the page
    // as plain strings.
    function failure(error) {
        throw typeof error === "string" ? error : errorText(error);
    }

    // Resolves with the parsed JSON reply (or an ArrayBuffer for a binary reply); rejects with
    // the error text as a plain string.
    function invoke(cmd, args) {
        let sent;
        try {
            sent = send(encode(toText(cmd), args));
        } catch (error) {
            return apply(
                rejectWith, PromiseCtor, [typeof error === "string" ? error : errorText(error)]);
        }
        return apply(then, apply(then, sent, [decode]), [undefined, failure]);
    }

    defineProperty(window, "__VELTO_INTERNALS__", {
        value: freeze({invoke}),
        enumerable: false,
        writable: false,
        configurable: false,
    });
    window.__VELTO__ = {core: {invoke}};
})();
