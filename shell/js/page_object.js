// The shell's page object: window.__VELTO__ with the command call, and the internal call that
// the plugins' page API scripts build on. Runs in every page of ours before the page's scripts.
(() => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.velto;
    if (!channel || window.__VELTO_INTERNALS__) {
        return;
    }
    // Filled in by the shell for each run; frames that did not receive this script cannot know it.
    const token = "@TOKEN@";

    function toBase64(bytes) {
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) {
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(binary);
    }

    // A call travels as one JSON text: the name with the arguments unchanged, or, for a raw
    // byte buffer, the bytes in Base64 so that the host can tell the two apart.
    function encode(cmd, args) {
        if (args instanceof ArrayBuffer) {
            return {token, cmd, bytes: toBase64(new Uint8Array(args))};
        }
        if (ArrayBuffer.isView(args)) {
            return {
                token,
                cmd,
                bytes: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)),
            };
        }
        return {token, cmd, payload: args === undefined ? {} : args};
    }

    const errorText = (error) => (error instanceof Error ? error.message : String(error));

    // Streams one part of a binary reply into its place in `whole`.
    async function fetchPart(address, whole, offset) {
        const response = await fetch(address);
        if (!response.ok) {
            throw `the reply could not be fetched (status ${response.status})`;
        }
        const reader = response.body.getReader();
        for (;;) {
            const {done, value} = await reader.read();
            if (done) {
                return;
            }
            whole.set(value, offset);
            offset += value.length;
        }
    }

    // Every reply is a JSON text except a binary one: an object naming the one-time addresses on
    // our own scheme where the host has parked the bytes' parts. They are fetched side by side,
    // each straight into its place, and the page gets one ArrayBuffer. A rejection whose text
    // holds a NUL, which the channel's error message cannot carry, comes as {rejected: text}.
    async function decode(reply) {
        if (typeof reply === "string") {
            return JSON.parse(reply);
        }
        if (reply && typeof reply.rejected === "string") {
            throw reply.rejected;
        }
        if (reply && Array.isArray(reply.bytes)) {
            const whole = new Uint8Array(reply.length);
            await Promise.all(
                reply.bytes.map((address, i) => fetchPart(address, whole, i * reply.partSize)));
            return whole.buffer;
        }
        return reply;
    }

    // Resolves with the parsed JSON reply (or an ArrayBuffer for a binary reply); rejects with
    // the error text as a plain string.
    function invoke(cmd, args) {
        let message;
        try {
            message = JSON.stringify(encode(String(cmd), args));
        } catch (error) {
            return Promise.reject(errorText(error));
        }
        // Failures, whether of the channel, the host or the fetch of a binary reply, reach the
        // page as plain strings.
        return channel.postMessage(message).then(decode).catch((error) => {
            throw typeof error === "string" ? error : errorText(error);
        });
    }

    Object.defineProperty(window, "__VELTO_INTERNALS__", {
        value: Object.freeze({invoke}),
        enumerable: false,
        writable: false,
        configurable: false,
    });
    window.__VELTO__ = {core: {invoke}};
})();
