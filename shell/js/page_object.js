// The shell's page object: window.__VELTO__ with the command call, and the internal call that
// the plugins' page API scripts build on. Runs in every page of ours before the page's scripts.
//
// The token proves to the host that a message comes from this script, so no script of the page
// may ever see it. Every built-in that a call goes through is taken here, before any script of
// the page runs and can replace it, and the token is only ever joined to the finished text of a
// message: it is never part of a value that the page's own code (a getter, a toJSON, a replaced
// prototype method) could be handed.
(() => {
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

    function toBase64(bytes) {
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) {
            binary += apply(fromCharCode, null, apply(subarray, bytes, [i, i + 0x8000]));
        }
        return toBase64Text(binary);
    }

    // The JSON text of a call without the token: the name with the arguments unchanged, or, for
    // a raw byte buffer, the bytes in Base64 so that the host can tell the two apart.
    function encode(cmd, args) {
        if (args instanceof ArrayBufferCtor) {
            return stringify({cmd, bytes: toBase64(new Uint8ArrayCtor(args))});
        }
        if (isView(args)) {
            return stringify({
                cmd,
                bytes: toBase64(new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength))
            });
        }
        return stringify({cmd, payload: args === undefined ? {} : args});
    }

    // The message as the host reads it: {"token": ..., then the members of the call's text. A
    // text that is not an object ends up malformed, and the host refuses it as such.
    function message(body) {
        if (typeof body !== "string") {
            throw "the call's arguments have no JSON text";
        }
        return "{\"token\":\"" + token + "\"," + apply(slice, body, [1]);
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

    // Every reply is a JSON text except a binary one: an object naming the one-time addresses on
    // our own scheme where the host has parked the bytes' parts. They are fetched side by side,
    // each straight into its place, and the page gets one ArrayBuffer. A rejection whose text
    // holds a NUL, which the channel's error message cannot carry, comes as {rejected: text}.
    function decode(reply) {
        if (typeof reply === "string") {
            return parse(reply);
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
            sent = post(message(encode(toText(cmd), args)));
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
