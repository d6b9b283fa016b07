// The peer of the OPC DA server's benchmark: a node-opcua server with `tags` Float variables and
// a node-opcua client monitoring `items` of them at `rate` ms, every monitored value changed every
// `rate` ms by the server. Prints one JSON line: publication time, values delivered per second,
// p99 delay from the change (source time stamp) to the client, and the heap.
//   node opcua_peer.js PORT TAGS ITEMS RATE SECONDS
const opcua = require("node-opcua");
const [port, tags, items, rate, seconds] = process.argv.slice(2).map(Number);

async function main() {
    const server = new opcua.OPCUAServer({ port, allowAnonymous: true });
    await server.initialize();
    const space = server.engine.addressSpace;
    const ns = space.getOwnNamespace();
    const folder = ns.addFolder(space.rootFolder.objects, { browseName: "Tags" });
    const heapBefore = process.memoryUsage().heapUsed;
    const t0 = process.hrtime.bigint();
    const vars = [];
    for (let i = 0; i < tags; ++i)
        vars.push(ns.addVariable({ componentOf: folder, browseName: "t" + i, nodeId: "s=t" + i, dataType: "Float",
                                   value: { dataType: opcua.DataType.Float, value: 0 } }));
    const publishMs = Number(process.hrtime.bigint() - t0) / 1e6;
    await server.start();
    const client = opcua.OPCUAClient.create({ endpointMustExist: false, connectionStrategy: { maxRetry: 3 } });
    await client.connect("opc.tcp://127.0.0.1:" + port);
    const session = await client.createSession();
    const subscription = opcua.ClientSubscription.create(session, {
        requestedPublishingInterval: rate, requestedMaxKeepAliveCount: 20, requestedLifetimeCount: 600,
        maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1 });
    const step = Math.floor(tags / items);
    const monitored = [];
    for (let i = 0; i < items; ++i)
        monitored.push({ nodeId: opcua.resolveNodeId("ns=1;s=t" + i * step), attributeId: opcua.AttributeIds.Value });
    const group = opcua.ClientMonitoredItemGroup.create(subscription, monitored,
        { samplingInterval: rate, discardOldest: true, queueSize: 1 }, opcua.TimestampsToReturn.Both);
    let count = 0;
    let counting = false;
    const delays = [];
    group.on("changed", (item, dataValue) => {
        if (!counting)
            return;
        ++count;
        delays.push(Date.now() - dataValue.sourceTimestamp.getTime());
    });
    await new Promise((r) => setTimeout(r, 1000));
    let round = 0;
    const feed = setInterval(() => {
        const now = new Date();
        for (let i = 0; i < items; ++i)
            vars[i * step].setValueFromSource({ dataType: opcua.DataType.Float, value: round + i }, opcua.StatusCodes.Good, now);
        ++round;
    }, rate);
    await new Promise((r) => setTimeout(r, 500));
    counting = true;
    const start = Date.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    counting = false;
    const elapsed = (Date.now() - start) / 1000;
    clearInterval(feed);
    delays.sort((a, b) => a - b);
    const p99Ms = delays.length ? delays[Math.floor(delays.length * 0.99)] : 0;
    const memoryMb = (process.memoryUsage().heapUsed - heapBefore) / 1048576;
    console.log(JSON.stringify({ publishMs, valuesPerSecond: count / elapsed, p99Ms, memoryMb }));
    await subscription.terminate();
    await session.close();
    await client.disconnect();
    await server.shutdown(0);
    process.exit(0);
}
main().catch((e) => { console.error(String(e && e.stack || e)); process.exit(1); });
