#!/usr/bin/env python3
"""Writes examples/walk-cycle.gltf.zorvex from examples/walk-cycle.zorvex (a BVH walk with the Mixamo joint names).

The output is a glTF 2.0 file (JSON, the buffer embedded as a base64 data URI). It carries the extension "zorvex"
because motion import takes interchange files by that extension and reads what they hold by content.

A BVH file carries no bone axes: every joint's rest frame is the world's. Character tools export this skeleton with
each joint's local Y axis along its bone toward its child (the hips keep the world frame), and the Mixamo skeleton
preset's rotation offsets expect exactly that. This script keeps the walk's joint names, joint positions and world
motion frame by frame, gives every joint such a rest frame and re-expresses the motion's rotations in those frames.
Then it reads its own output back, runs it forward and checks that every joint lands where the BVH puts it at every
frame (within 1e-3) and that every rest Y axis runs along its bone.

Usage: tools/walk-cycle-gltf.py [BVH_IN] [GLTF_OUT]   (default: the two example files beside this tool's project)
Python 3 standard library only. Y up, the character faces +Z; units and times as in the BVH file (30 frames a
second); rotations are linear keys (quaternions), the hips' position too.
"""
import base64
import json
import math
import os
import struct
import sys

# ----------------------------------------------------------------------------------------------- 3x3 and quaternions
# Column-vector matrices as lists of rows; a frame's columns are its X, Y, Z axes in the parent's space.


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def mat_vec(a, v):
    return [sum(a[i][k] * v[k] for k in range(3)) for i in range(3)]


def transpose(a):
    return [[a[j][i] for j in range(3)] for i in range(3)]


def rot(axis, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    if axis == "X":
        return [[1, 0, 0], [0, c, -s], [0, s, c]]
    if axis == "Y":
        return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def normalize(v):
    n = math.sqrt(dot(v, v))
    return [x / n for x in v]


def frame_from_axes(x, y, z):
    return [[x[i], y[i], z[i]] for i in range(3)]


def mat_to_quat(m):
    """Unit quaternion (x, y, z, w) of a rotation matrix, w >= 0."""
    tr = m[0][0] + m[1][1] + m[2][2]
    if tr > 0:
        s = math.sqrt(tr + 1.0) * 2
        q = [(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, 0.25 * s]
    elif m[0][0] > m[1][1] and m[0][0] > m[2][2]:
        s = math.sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2
        q = [0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s]
    elif m[1][1] > m[2][2]:
        s = math.sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2
        q = [(m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s]
    else:
        s = math.sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2
        q = [(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s, (m[1][0] - m[0][1]) / s]
    if q[3] < 0:
        q = [-c for c in q]
    n = math.sqrt(dot(q, q))
    return [c / n for c in q]


def quat_to_mat(q):
    x, y, z, w = q
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


# ----------------------------------------------------------------------------------------------- BVH


class Joint:
    def __init__(self, name, parent):
        self.name = name
        self.parent = parent
        self.offset = [0.0, 0.0, 0.0]
        self.channels = []
        self.children = []
        self.end_site = None


def read_bvh(path):
    with open(path, encoding="utf-8") as f:
        tokens = f.read().split()
    pos = 0

    def take():
        nonlocal pos
        pos += 1
        return tokens[pos - 1]

    joints, stack = [], []
    if take() != "HIERARCHY":
        raise ValueError("no BVH hierarchy")
    while True:
        t = take()
        if t in ("ROOT", "JOINT"):
            j = Joint(take(), stack[-1] if stack else None)
            if j.parent:
                j.parent.children.append(j)
            joints.append(j)
            stack.append(j)
        elif t == "End":
            take()  # "Site"
            if take() != "{" or take() != "OFFSET":
                raise ValueError("bad end site")
            stack[-1].end_site = [float(take()) for _ in range(3)]
            take()  # "}"
        elif t == "OFFSET":
            stack[-1].offset = [float(take()) for _ in range(3)]
        elif t == "CHANNELS":
            stack[-1].channels = [take() for _ in range(int(take()))]
        elif t == "{":
            pass
        elif t == "}":
            stack.pop()
        elif t == "MOTION":
            break
    take()  # "Frames:"
    count = int(take())
    take(), take()  # "Frame" "Time:"
    frame_time = float(take())
    width = sum(len(j.channels) for j in joints)
    frames = [[float(take()) for _ in range(width)] for _ in range(count)]
    return joints, frames, frame_time


def bvh_pose(joints, values):
    """Per joint: the local rotation (matrix) and the local translation of one frame."""
    pose, i = {}, 0
    for j in joints:
        r = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
        t = list(j.offset)
        position = []
        for c in j.channels:
            v = values[i]
            i += 1
            if c.endswith("position"):
                position.append(v)
            else:
                r = mat_mul(r, rot(c[0], v))
        if len(position) == 3:
            t = position  # the root's position channels place it (its offset is only the rest)
        pose[j.name] = (r, t)
    return pose


def forward(joints, pose):
    """World rotation and position of every joint (parents come first)."""
    world = {}
    for j in joints:
        r, t = pose[j.name]
        if j.parent is None:
            world[j.name] = (r, t)
        else:
            pr, pt = world[j.parent.name]
            world[j.name] = (mat_mul(pr, r), [a + b for a, b in zip(pt, mat_vec(pr, t))])
    return world


# ----------------------------------------------------------------------------------------------- rest frames

FORWARD, UP, DOWN = [0.0, 0.0, 1.0], [0.0, 1.0, 0.0], [0.0, -1.0, 0.0]


def rest_frames(joints):
    """World rest frame of every joint: Y along the bone toward the child (a leaf continues as noted below), Z as
    near as possible to the hint: forward for the spine, neck, head and legs, down for the arms, up for the feet and
    toes; X = Y x Z. The hips keep the world frame."""
    frames = {}
    for j in joints:
        if j.parent is None:
            frames[j.name] = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
            continue
        name = j.name.split(":")[-1]
        if j.children:
            y = normalize(j.children[0].offset)
        elif "Hand" in name:
            y = normalize(j.offset)  # the hand continues the forearm
        elif "Toe" in name:
            y = FORWARD  # the toes lie flat, forward
        else:
            y = normalize(j.end_site or j.offset)
        if "Shoulder" in name or "Arm" in name or "Hand" in name:
            hint = DOWN
        elif "Foot" in name or "Toe" in name:
            hint = UP
        else:
            hint = FORWARD
        x = normalize(cross(y, hint))
        z = cross(x, y)
        frames[j.name] = frame_from_axes(x, y, z)
    return frames


# ----------------------------------------------------------------------------------------------- glTF


def build_gltf(joints, frames, frame_time):
    rest = rest_frames(joints)
    fps = round(1.0 / frame_time)
    times = [i / fps for i in range(len(frames))]
    poses = [bvh_pose(joints, f) for f in frames]

    def local_rest(j):
        """Rest rotation and translation in the parent's rest frame (the BVH rest has every frame the world's)."""
        if j.parent is None:
            return rest[j.name], list(j.offset)
        p = transpose(rest[j.parent.name])
        return mat_mul(p, rest[j.name]), mat_vec(p, j.offset)

    def local_key(j, pose):
        """The frame's local rotation re-expressed between the rest frames: P^T B J (B the BVH local rotation)."""
        b, t = pose[j.name]
        if j.parent is None:
            return mat_mul(b, rest[j.name]), t
        return mat_mul(mat_mul(transpose(rest[j.parent.name]), b), rest[j.name]), None

    blob = bytearray()
    accessors, views = [], []

    def add(values, kind, minmax=False):
        offset = len(blob)
        for v in values:
            blob.extend(struct.pack("<%df" % len(v) if isinstance(v, list) else "<f", *(v if isinstance(v, list) else [v])))
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(blob) - offset})
        acc = {"bufferView": len(views) - 1, "componentType": 5126, "count": len(values), "type": kind}
        if minmax:
            acc["min"], acc["max"] = [min(values)], [max(values)]
        accessors.append(acc)
        return len(accessors) - 1

    time_acc = add(times, "SCALAR", minmax=True)
    index = {j.name: i for i, j in enumerate(joints)}
    nodes, samplers, channels = [], [], []
    for j in joints:
        r, t = local_rest(j)
        node = {"name": j.name, "translation": [round(c, 6) for c in t], "rotation": mat_to_quat(r)}
        if j.children:
            node["children"] = [index[c.name] for c in j.children]
        nodes.append(node)
        rotations, positions = [], []
        for pose in poses:
            q, p = local_key(j, pose)
            q = mat_to_quat(q)
            if rotations and dot(q, rotations[-1]) < 0:
                q = [-c for c in q]  # the short way between keys
            rotations.append(q)
            if p is not None:
                positions.append(list(p))
        for path, values, kind in (("rotation", rotations, "VEC4"), ("translation", positions, "VEC3")):
            if not values:
                continue
            samplers.append({"input": time_acc, "output": add(values, kind), "interpolation": "LINEAR"})
            channels.append({"sampler": len(samplers) - 1, "target": {"node": index[j.name], "path": path}})

    return {
        "asset": {"version": "2.0", "generator": "tools/walk-cycle-gltf.py"},
        "scene": 0,
        "scenes": [{"name": "walk-cycle", "nodes": [0]}],
        "nodes": nodes,
        "animations": [{"name": "walk", "samplers": samplers, "channels": channels}],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(blob)).decode("ascii")}],
    }


# ----------------------------------------------------------------------------------------------- the check


def read_back(gltf):
    """Per node: rest (rotation, translation) and per-frame keys, decoded from the embedded buffer."""
    data = base64.b64decode(gltf["buffers"][0]["uri"].split(",", 1)[1])

    def values(acc_index):
        acc = gltf["accessors"][acc_index]
        view = gltf["bufferViews"][acc["bufferView"]]
        width = {"SCALAR": 1, "VEC3": 3, "VEC4": 4}[acc["type"]]
        flat = struct.unpack_from("<%df" % (acc["count"] * width), data, view["byteOffset"])
        return [list(flat[i * width:(i + 1) * width]) for i in range(acc["count"])]

    keys = {}
    anim = gltf["animations"][0]
    for ch in anim["channels"]:
        s = anim["samplers"][ch["sampler"]]
        keys[(ch["target"]["node"], ch["target"]["path"])] = values(s["output"])
    return keys


def check(joints, frames, gltf):
    keys = read_back(gltf)
    nodes = gltf["nodes"]
    parent = {}
    for i, n in enumerate(nodes):
        for c in n.get("children", []):
            parent[c] = i
    worst = 0.0
    for f, values in enumerate(frames):
        want = forward(joints, bvh_pose(joints, values))
        world = {}
        for i, n in enumerate(nodes):
            q = keys.get((i, "rotation"), [n["rotation"]] * len(frames))[f]
            t = keys.get((i, "translation"), [n["translation"]] * len(frames))[f]
            r = quat_to_mat(q)
            if i in parent:
                pr, pt = world[parent[i]]
                world[i] = (mat_mul(pr, r), [a + b for a, b in zip(pt, mat_vec(pr, t))])
            else:
                world[i] = (r, t)
            worst = max(worst, max(abs(a - b) for a, b in zip(world[i][1], want[n["name"]][1])))
    if worst > 1e-3:
        raise SystemExit("joint positions differ from the BVH by %g" % worst)
    # Rest Y axes along the bones (the hips keep the world frame).
    rest_world = {}
    for i, n in enumerate(nodes):
        r = quat_to_mat(n["rotation"])
        rest_world[i] = mat_mul(rest_world[parent[i]], r) if i in parent else r
        if i in parent and n.get("children"):
            child = nodes[n["children"][0]]["translation"]
            if abs(dot(normalize(child), [0.0, 1.0, 0.0]) - 1.0) > 1e-5:
                raise SystemExit("%s: the rest Y axis leaves the bone" % n["name"])
    if max(abs(rest_world[0][a][b] - (a == b)) for a in range(3) for b in range(3)) > 1e-6:
        raise SystemExit("the hips' rest frame is not the world's")
    return worst


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "examples", "walk-cycle.zorvex")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(top, "examples", "walk-cycle.gltf.zorvex")
    joints, frames, frame_time = read_bvh(src)
    gltf = build_gltf(joints, frames, frame_time)
    worst = check(joints, frames, gltf)
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(gltf, f, indent=1)
        f.write("\n")
    os.replace(tmp, out)
    print("wrote %s: %d joints, %d frames, positions within %.2g of the BVH" % (out, len(joints), len(frames), worst))


if __name__ == "__main__":
    main()
