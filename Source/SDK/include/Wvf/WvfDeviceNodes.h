#pragma once
// Nodes that describe the measuring device: device specifications, cameras,
// lamps, projectors, projections, response curves, turn tables and regions of
// interest, with the named enumerations of cameras, lamps and projectors.

#include <Wvf/WvfContainerNodes.h>

namespace wvf {

class WvfDeviceSpecNode : public WvfRegularNode { WVF_ABSTRACT_NODE_TYPE("DeviceSpec") };
class WvfKivDeviceSpecNode : public WvfDeviceSpecNode { WVF_NODE_TYPE("KivDeviceSpec") };
class WvfSingleAngleDeviceSpecNode : public WvfDeviceSpecNode { WVF_NODE_TYPE("SingleAngleDeviceSpec") };
class WvfMultiAngleDeviceSpecNode : public WvfDeviceSpecNode { WVF_NODE_TYPE("MultiAngleDeviceSpec") };
class WvfSphereGeometryDeviceNode : public WvfDeviceSpecNode { WVF_NODE_TYPE("SphereGeometryDeviceSpec") };

class WvfCameraNode : public WvfRegularNode { WVF_NODE_TYPE("Camera") };
class WvfLampNode : public WvfRegularNode { WVF_ABSTRACT_NODE() };
class WvfLEDNode : public WvfLampNode { WVF_NODE_TYPE("LED") };
class WvfLinearLightNode : public WvfLampNode { WVF_NODE_TYPE("LinearLight") };
class WvfProjectorNode : public WvfRegularNode { WVF_NODE_TYPE("Projector") };
class WvfPerspectiveProjectionNode : public WvfRegularNode { WVF_NODE_TYPE("PerspectiveProjection") };
class WvfResponseCurveNode : public WvfRegularNode { WVF_NODE_TYPE("ResponseCurve") };
class WvfTurnTableNode : public WvfRegularNode { WVF_NODE_TYPE("TurnTable") };
class WvfRoiNode : public WvfRegularNode { WVF_NODE_TYPE("Roi") };

// Cameras, lamps, projectors and projections have only the enumeration form,
// as these named classes (the keys are the generic enumeration keys).
class WvfCameraEnumerationNode : public WvfEnumerationNode<WvfCameraNode> {};
class WvfLEDEnumerationNode : public WvfEnumerationNode<WvfLEDNode> {};
class WvfLinearLightEnumerationNode : public WvfEnumerationNode<WvfLinearLightNode> {};
class WvfProjectorEnumerationNode : public WvfEnumerationNode<WvfProjectorNode> {};
class WvfPerspectiveProjectionEnumerationNode : public WvfEnumerationNode<WvfPerspectiveProjectionNode> {};

} // namespace wvf
