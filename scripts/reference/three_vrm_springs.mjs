// Runs three-vrm's own spring bone simulation on a glTF file, no GL needed:
// three's GLTFLoader with three-vrm's spring bone plugin, the head node
// posed frame by frame from a motion file, the spring manager stepped at the
// frame rate. Prints, per frame, one line of the listed nodes' world
// positions (x y z each).
//
//   node three_vrm_springs.mjs <file.gltf> <motion.txt> <fps> <head node> <node>...
//
// motion.txt: one line per frame, the head's local translation and rotation
// "tx ty tz qx qy qz qw". Frame 0 holds the rest state; each later frame
// steps the springs by 1 / fps.
import { readFileSync } from 'node:fs';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { VRMSpringBoneLoaderPlugin } from '@pixiv/three-vrm';
import { Vector3 } from 'three';

// Node has no ProgressEvent, which three's file loader reports progress
// with while it reads the buffers' data URIs.
globalThis.ProgressEvent ??= class ProgressEvent {
    constructor(type, init = {}) {
        Object.assign(this, init, { type });
    }
};

const [file, motionFile, fpsText, headName, ...names] = process.argv.slice(2);
const fps = Number(fpsText);
const loader = new GLTFLoader();
loader.register((parser) => new VRMSpringBoneLoaderPlugin(parser));
const text = readFileSync(file, 'utf8');
const gltf = await new Promise((resolve, reject) => loader.parse(text, '', resolve, reject));
const manager = gltf.userData.vrmSpringBoneManager;
if (!manager) throw new Error('no spring bones read from ' + file);
const scene = gltf.scene;
const byName = (name) => {
    const node = scene.getObjectByName(name);
    if (!node) throw new Error('no node ' + name);
    return node;
};
const head = byName(headName);
const reported = names.map(byName);
const lines = readFileSync(motionFile, 'utf8').trim().split('\n');
const out = [];
const at = new Vector3();
lines.forEach((line, frame) => {
    const v = line.trim().split(/\s+/).map(Number);
    head.position.set(v[0], v[1], v[2]);
    head.quaternion.set(v[3], v[4], v[5], v[6]);
    scene.updateMatrixWorld(true);
    // The loader leaves the scene's world matrices unmade: the springs'
    // rest state is taken again once they are.
    if (frame === 0) manager.setInitState();
    else manager.update(1 / fps);
    scene.updateMatrixWorld(true);
    out.push(reported.map((node) => node.getWorldPosition(at).toArray().join(' ')).join(' '));
});
process.stdout.write(out.join('\n') + '\n');
